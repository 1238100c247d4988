// The optional volume functions of the system, bound once.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

// Stand-ins for the optional volume functions of the system: same arguments, error code result.
using SetValidDataFunction = std::uint32_t (*)(OsHandle file, std::uint64_t validLength);
using SetEndOfFileInfoFunction = std::uint32_t (*)(OsHandle file, std::uint64_t size);

struct VolumeFunctions {
  SetValidDataFunction setFileValidData = nullptr;             // null until bound
  SetEndOfFileInfoFunction setFileInformationByHandle = nullptr;  // null: not on this system
};

// The one instance; empty until BindVolumeFunctions.
VolumeFunctions& TheVolumeFunctions();

// The valid-data function of the system, or a stand-in that always fails; binds both
// volume functions (and asks for the volume privilege) the first time.
SetValidDataFunction BindVolumeFunctions();

}  // namespace orvane
