// The module's one process: built only into the module itself, so a test program
// supplies a process of its own in its place.
#include "api/process.h"
#include "os/immortal.h"

namespace orvane {

Process& TheProcess() { return Immortal<Process>(); }

}  // namespace orvane
