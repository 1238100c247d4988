// The process state's teardown: puts back the log server address start-up moved.
#include "api/process.h"

#include "os/os.h"

namespace orvane {

Process::~Process() {
  if (startUp.logAddressMoved) SetLogServerAddress(startUp.logEventBefore, startUp.logPortBefore);
}

}  // namespace orvane
