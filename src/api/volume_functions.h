// The optional volume functions of the system, bound once.
#pragma once

#include "api/settings.h"

namespace orvane {

// The valid-data function of the system, or a stand-in that always fails; binds both
// volume functions (and asks for the volume privilege) the first time.
SetValidDataFunction BindVolumeFunctions();

}  // namespace orvane
