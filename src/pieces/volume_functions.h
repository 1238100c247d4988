// What the system offers of its optional volume functions, found once. The calls
// themselves go through the OS layer like every other (Os().SetValidData,
// Os().SetEndOfFileInfo); only whether to make them is decided here.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

struct VolumeSupport {
  bool bound = false;          // the system was asked
  bool validData = false;      // valid-data marking exists (the volume privilege was asked for)
  bool endOfFileInfo = false;  // the end of file can be set by handle: a small write's rounding is cut back so
};

// The process's owner (api/process.h) holds the module's, all false until the start-up
// binds it. A test makes its own, setting flags to stand for a system that lacks a function.

// Asks the system (and for the volume privilege, where valid-data marking exists) the
// first time; `support`.
const VolumeSupport& BindVolumeFunctions(VolumeSupport& support);

// Marks `file`'s valid data up to `length`: 0, or the system's code; INVALID_FUNCTION
// where the system has no such function (or `support` was never bound).
std::uint32_t MarkValidData(const VolumeSupport& support, OsHandle file, std::uint64_t length);

}  // namespace orvane
