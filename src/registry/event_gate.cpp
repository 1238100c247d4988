#include "registry/event_gate.h"

#include <mutex>

#include "os/immortal.h"

namespace orvane {

OsHandle EventGate::Event() {
  OsHandle event = event_.load(std::memory_order_acquire);
  if (event != OS_INVALID_HANDLE) return event;
  // Made on first use rather than at load, when the OS layer may not be ready; the
  // gate cannot work without it, so a failed creation is tried again.
  static std::mutex* making = new std::mutex();
  std::lock_guard<std::mutex> guard(*making);
  while ((event = event_.load(std::memory_order_acquire)) == OS_INVALID_HANDLE) {
    OsHandle made = OS_INVALID_HANDLE;
    if (PlatformOs().CreateEventObject(false, false, &made) == 0) event_.store(made, std::memory_order_release);
    else PlatformOs().YieldProcessor();
  }
  return event;
}

void EventGate::enter() {
  OsHandle event = Event();
  if (counter_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) PlatformOs().WaitForObject(event, 0xFFFFFFFFu);
}

void EventGate::leave() {
  if (counter_.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) {
    OsHandle event = Event();
    if (event != OS_INVALID_HANDLE) PlatformOs().SetEventObject(event);
  }
}

EventGate& TheEventGate() {
  return Immortal<EventGate>();
}

}  // namespace orvane
