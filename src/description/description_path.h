// Where a content's description file lives: <root>\Kelmar\cf\<name>.
#pragma once

#include <string>

namespace orvane {

// The root is the "cf" setting when set, else the common application-data folder,
// else "c:". `name` is a ContentIdText.
std::u16string DescriptionPath(const std::u16string& name);

}  // namespace orvane
