#pragma once

#include "os/os.h"

namespace orvane {

// One round of the completion thread: wait up to 5 s for a completion and finish its
// small write, or else drop expired parked entries.
void CompletionRound(OsHandle port);

}  // namespace orvane
