// Handles are table slots, not addresses: bit 31, a 15-bit generation and a 16-bit
// index. Slots never move or go away, so any thread decodes without a lock, and a
// closed or made-up value decodes to nothing instead of crashing.
//
// A call that works on a handle's object holds the handle while it does (`HandleHold`):
// each slot counts the holds on it, and `TakeHandle` first makes the value decode to
// nothing, then waits until the holds taken before are given back. So a close never
// frees an object that another thread's call is still using, and waits for that call
// only, never for calls on other handles.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane {

struct OpenHandle;

constexpr std::uint32_t INVALID_HANDLE_VALUE32 = 0xFFFFFFFFu;

// Gives `object` a handle; INVALID_HANDLE_VALUE32 when the table is full or memory ran out.
std::uint32_t RegisterHandle(OpenHandle* object);

// The object of an open handle, held until `ReleaseHandle(handle)`; null (and nothing
// held) for 0, 0x80000000, 0xFFFFFFFF and every value that is not open.
OpenHandle* HoldHandle(std::uint32_t handle);
// Gives back a hold that `HoldHandle(handle)` took.
void ReleaseHandle(std::uint32_t handle);
// The same hold, with the count it is on in `*holds`: giving it back is one decrement
// there, with nothing decoded again.
OpenHandle* HoldHandle(std::uint32_t handle, std::atomic<std::uint32_t>** holds);

// Ends a handle: its value decodes to nothing from the moment this is called. Waits
// until every hold taken on it before has been given back, then returns the object,
// which no other thread can reach any more; null when the value was not open (or
// another close of it came first).
OpenHandle* TakeHandle(std::uint32_t handle);

// The object of an open handle without holding it: only for a thread that knows no
// close of it can run meanwhile (tests that look inside a handle).
OpenHandle* DecodeHandle(std::uint32_t handle);

// Number of open handles (the test-only start-up reset needs none open).
std::uint32_t OpenHandleCount();

// A hold for the length of a call.
class HandleHold {
 public:
  explicit HandleHold(std::uint32_t handle) : object_(HoldHandle(handle, &holds_)) {}
  ~HandleHold() {
    // What the call did with the object comes before the close that sees the count drop.
    if (object_) holds_->fetch_sub(1, std::memory_order_release);
  }
  HandleHold(const HandleHold&) = delete;
  HandleHold& operator=(const HandleHold&) = delete;

  OpenHandle* get() const { return object_; }

 private:
  std::atomic<std::uint32_t>* holds_ = nullptr;
  OpenHandle* object_;
};

}  // namespace orvane
