// The log lock's take, try and release over the counter and the backend's own event.
#include "diag/log_lock.h"

namespace orvane {

namespace {
constexpr std::uint32_t WAIT_FOREVER = 0xFFFFFFFFu;
}

// The event goes straight to the platform backend: mutual exclusion must not depend
// on whichever test layer happens to be installed, nor on its fault rules.
LogLock::~LogLock() {
  const OsHandle event = event_.load(std::memory_order_acquire);
  if (event != OS_INVALID_HANDLE) PlatformOs().CloseHandle(event);
}

bool LogLock::Ready() {
  if (event_.load(std::memory_order_acquire) != OS_INVALID_HANDLE) return true;
  OsHandle made = OS_INVALID_HANDLE;
  if (PlatformOs().CreateEventObject(false, false, &made) != 0) return false;
  OsHandle expected = OS_INVALID_HANDLE;
  if (!event_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) PlatformOs().CloseHandle(made);
  return true;
}

void LogLock::Take() {
  if (counter_.fetch_add(1, std::memory_order_acq_rel) == -1) return;
  OsHandle event = event_.load(std::memory_order_acquire);
  // An infinite wait only comes back without the event on a broken handle; retrying
  // beats running unlocked over the shared buffer.
  while (PlatformOs().WaitForObject(event, WAIT_FOREVER) != 0) PlatformOs().YieldProcessor();
}

bool LogLock::TryTake() {
  std::int32_t expected = -1;
  return counter_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void LogLock::Release() {
  if (counter_.fetch_sub(1, std::memory_order_acq_rel) - 1 != -1)
    PlatformOs().SetEventObject(event_.load(std::memory_order_acquire));
}

}  // namespace orvane
