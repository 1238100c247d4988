// Events and waits.
#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

std::uint32_t Win32Os::CreateEventObject(bool manualReset, bool signalled, OsHandle* event) {
  return ReturnHandle(::CreateEventW(nullptr, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr), event);
}

std::uint32_t Win32Os::SetEventObject(OsHandle event) { return Check(::SetEvent(ToHandle(event))); }

std::uint32_t Win32Os::ResetEventObject(OsHandle event) { return Check(::ResetEvent(ToHandle(event))); }

std::uint32_t Win32Os::WaitForObject(OsHandle object, std::uint32_t timeoutMs) {
  switch (::WaitForSingleObject(ToHandle(object), timeoutMs)) {
    case WAIT_OBJECT_0: return 0;
    // A timeout sets no last error, so its code is returned directly; LastError() would pick up a
    // stale or substitute one.
    case WAIT_TIMEOUT: return WAIT_TIMEOUT;
    default: return LastError();
  }
}

}  // namespace orvane::win32
