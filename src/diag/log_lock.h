// The log client's lock: a counter that is -1 while the lock is free, raised by each
// thread that takes or waits for it, and an auto-reset event that hands the lock to
// one waiter. The uncontended path is one atomic operation each way.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

namespace orvane {

class LogLock {
 public:
  LogLock() noexcept = default;
  ~LogLock();  // closes the event; nobody may hold or wait for the lock
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

  // Makes the event on first use (not at load, when the OS layer may not be ready).
  // False when it cannot be made; a later call tries again.
  bool Ready();
  // REQUIRES: Ready() has answered true.
  void Take();
  // Takes the lock only when it is free; never waits.
  bool TryTake();
  void Release();

 private:
  std::atomic<std::int32_t> counter_{-1};
  std::atomic<OsHandle> event_{OS_INVALID_HANDLE};
};

}  // namespace orvane
