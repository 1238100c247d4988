// The gate over a content registry and its idle list: one lock, held only for short
// map and list work. Not re-entrant. It is the OS layer's lock, which
// needs nothing made on first use, so entering can never fail.
#pragma once

#include "os/sync.h"

namespace orvane {

using EventGate = Mutex;
using GateHold = MutexHold;

}  // namespace orvane
