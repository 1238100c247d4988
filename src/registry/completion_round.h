// One wait of the completion thread, apart from its loop so that tests can run a
// round at a time.
#pragma once

#include "os/os.h"

namespace orvane {

struct ContentRegistry;

// One round of the completion thread: wait up to 5 s for a completion and finish its
// small write, or else drop `registry`'s expired parked entries (when it has one).
void CompletionRound(OsHandle port, ContentRegistry* registry);

}  // namespace orvane
