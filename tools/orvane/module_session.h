// The module as this tool's host uses it: loaded from beside the executable, reached
// only through its twelve exports.
#pragma once

#include <cstdint>
#include <string>

#include "content_target.h"
#include "module_loader.h"

namespace orvane_tool {

// Loads the module once; null with `problem` set when it cannot be loaded.
const host::ModuleFunctions* Module(std::string* problem);

// Opens the target: by id (the module reads the description itself) or with the
// inspected file as a DescriptionImage. False with `problem` saying why, using what
// the inspection found when the module refused (also for lengths that disagree, which
// the module refuses by the same check).
bool OpenContent(const Target& target, std::uint32_t flags, OV_Handle* handle, std::string* problem);

// "3 (a piece file is missing or shorter than its piece)" and the like.
std::string ResultText(std::uint32_t result);

}  // namespace orvane_tool
