/*
 * Shuts the gate first, then forgets the server under the lock if it is ready.
 */
#include "diag/log_client_state.h"
#include "reset/process_reset.h"

namespace orvane {

void ClearLogChannel() {
  LogClient& c = TheLogClient();
  c.gate.store(NOTHING_SENT, std::memory_order_release);
  if (!c.lock.Ready()) return;
  c.lock.Take();
  ForgetLogServer(c);
  c.lock.Release();
}

}  // namespace orvane
