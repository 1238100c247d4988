// Events and waits.
#include "os/posix/backend.h"
#include "os/posix/event.h"
#include "os/posix/wait.h"

namespace orvane::posix {

void EventObject::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void EventObject::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

std::uint32_t EventObject::Wait(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitUntilReady(changed_, lock, timeoutMs, [this] { return signalled_; })) return err::WAIT_TIMEOUT;
  if (!manualReset_) signalled_ = false;
  return 0;
}

std::uint32_t PosixOs::CreateEventObject(bool manualReset, bool signalled, OsHandle* event) {
  return AddObject(NewObject<EventObject>(manualReset, signalled), event);
}

std::uint32_t PosixOs::SetEventObject(OsHandle event) {
  std::shared_ptr<EventObject> e = Find<EventObject>(event);
  if (!e) return err::INVALID_HANDLE;
  e->Set();
  return 0;
}

std::uint32_t PosixOs::ResetEventObject(OsHandle event) {
  std::shared_ptr<EventObject> e = Find<EventObject>(event);
  if (!e) return err::INVALID_HANDLE;
  e->Reset();
  return 0;
}

std::uint32_t PosixOs::WaitForObject(OsHandle object, std::uint32_t timeoutMs) {
  std::shared_ptr<Object> o = FindObject(object);
  if (!o) return err::INVALID_HANDLE;
  return o->Wait(timeoutMs);
}

}  // namespace orvane::posix
