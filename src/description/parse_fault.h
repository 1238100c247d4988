// The first reason a parsed description was refused, in words: for the module's line
// about a failed open and for the tool that explains a description to a person.
#pragma once

#include <string>

#include "description/description_parser.h"

namespace orvane {

// `report` comes from a ParseDescription that gave length 0. Piece paths are named as
// the description names them (backslashes).
std::string ParseFaultText(const ParseReport& report);

}  // namespace orvane
