/*
 * Swaps in an empty folder while holding the mutex that guards it.
 */
#include "config/app_data_state.h"
#include "reset/process_reset.h"

namespace orvane {

void TestForgetAppData() {
  KeptAppData& state = TheKeptAppData();
  MutexHold guard(state.mutex);
  state.kept = AppDataFolder{};
}

}  // namespace orvane
