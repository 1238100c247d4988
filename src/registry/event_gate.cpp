#include "registry/event_gate.h"

namespace orvane {

namespace {
EventGate theGate;  // constant-initialised: ready before any code of the module runs
}

EventGate& TheEventGate() { return theGate; }

}  // namespace orvane
