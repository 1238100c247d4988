// An event object: manual or automatic reset, as CreateEventW makes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "os/posix/objects.h"

namespace orvane::posix {

class EventObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::Event;

  EventObject(bool manualReset, bool signalled) : Object(KIND), manualReset_(manualReset), signalled_(signalled) {}

  void Set();
  void Reset();
  // 0 once signalled (an automatic-reset event is then reset again), else WAIT_TIMEOUT.
  std::uint32_t Wait(std::uint32_t timeoutMs) override;

 private:
  // Setting and resetting take the lock only when somebody waits: every overlapped
  // operation resets its event and sets it again, nearly always with nobody waiting.
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manualReset_;
  std::atomic<bool> signalled_;
  std::atomic<int> waiters_{0};
};

}  // namespace orvane::posix
