/*
 * Clears the path, and releases its mutex before TestForgetAppData takes its own.
 */
#include "diag/error_log_state.h"
#include "reset/process_reset.h"

namespace orvane {

void TestResetErrorLogPath() {
  ErrorLogPath& state = TheErrorLogPath();
  {
    MutexHold guard(state.mutex);
    state.path.clear();
  }
  TestForgetAppData();
}

}  // namespace orvane
