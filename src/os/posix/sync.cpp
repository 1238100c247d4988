// Events and waits.
#include "os/posix/backend.h"
#include "os/posix/event.h"
#include "os/posix/wait.h"

namespace orvane::posix {

// Sequentially consistent on both sides: a setter that sees no waiter and a waiter
// that sees the event unsignalled cannot both happen, so no wake-up is lost.
void EventObject::Set() {
  signalled_.store(true, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  // Taking the lock once makes sure a waiter that saw the event unsignalled is asleep.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

void EventObject::Reset() { signalled_.store(false, std::memory_order_seq_cst); }

std::uint32_t EventObject::Wait(std::uint32_t timeoutMs) {
  // An automatic-reset event lets one waiter through per setting.
  auto take = [this] {
    if (manualReset_) return signalled_.load(std::memory_order_seq_cst);
    bool expected = true;
    return signalled_.compare_exchange_strong(expected, false, std::memory_order_seq_cst);
  };
  if (take()) return 0;
  if (timeoutMs == 0) return err::WAIT_TIMEOUT;
  std::unique_lock<std::mutex> lock(mutex_);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  const bool ready = WaitUntilReady(changed_, lock, timeoutMs, take);
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  return ready ? 0 : err::WAIT_TIMEOUT;
}

std::uint32_t PosixOs::CreateEventObject(bool manualReset, bool signalled, OsHandle* event) {
  return AddObject(NewObject<EventObject>(manualReset, signalled), event);
}

std::uint32_t PosixOs::SetEventObject(OsHandle event) {
  Ref<EventObject> e = Find<EventObject>(event);
  if (!e) return err::INVALID_HANDLE;
  e->Set();
  return 0;
}

std::uint32_t PosixOs::ResetEventObject(OsHandle event) {
  Ref<EventObject> e = Find<EventObject>(event);
  if (!e) return err::INVALID_HANDLE;
  e->Reset();
  return 0;
}

std::uint32_t PosixOs::WaitForObject(OsHandle object, std::uint32_t timeoutMs) {
  Ref<Object> o = FindObject(object);
  if (!o) return err::INVALID_HANDLE;
  return o->Wait(timeoutMs);
}

}  // namespace orvane::posix
