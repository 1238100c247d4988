#include "api/handle_table.h"
#include "api/process.h"
#include "api/startup_state.h"
#include "config/settings.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "reset/process_reset.h"

namespace orvane {

bool TestResetStartUp() {
  StartUpState& state = TheProcess().startUp;
  MutexHold guard(state.mutex);
  if (OpenHandleCount() != 0) return false;
  state.done.store(false);
  // Back to the values of a process that has not started up yet.
  TheProcess().settings = Settings{};
  BlockCacheTestReset();
  ClearLogChannel();
  TestForgetAppData();
  if (state.logAddressMoved) SetLogServerAddress(state.logEventBefore, state.logPortBefore);
  state.logAddressMoved = false;
  return true;
}

}  // namespace orvane
