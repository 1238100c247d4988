// The start-up's own state (api/startup.h), a member of the process's owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "os/sync.h"

namespace orvane {

struct StartUpState {
  Mutex mutex;  // held for the whole start-up, so concurrent first opens wait
  std::atomic<bool> done{false};
  bool portMade = false;
  // The log address before a logport setting first moved it, so that a process put
  // back to its state at load talks to the address it had then.
  bool logAddressMoved = false;
  std::u16string logEventBefore;
  std::uint16_t logPortBefore = 0;
};

}  // namespace orvane
