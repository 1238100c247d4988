#include "api/process.h"

#include "os/immortal.h"

namespace orvane {

Process& TheProcess() { return Immortal<Process>(); }

}  // namespace orvane
