// The log server's named event. Unlike the POSIX lock file, the event object lives as
// long as any handle to it, so a client that keeps its handle keeps seeing the state
// the server left: a server that stops should reset it first.
#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

std::uint32_t Win32Os::OpenNamedEvent(const std::u16string& name, OsHandle* event) {
  return ReturnHandle(::OpenEventW(SYNCHRONIZE, FALSE, Wide(name)), event);
}

std::uint32_t Win32Os::CreateNamedEvent(const std::u16string& name, OsHandle* event) {
  // Signalled for as long as it exists, as the log server keeps it.
  return ReturnHandle(::CreateEventW(nullptr, TRUE, TRUE, Wide(name)), event);
}

}  // namespace orvane::win32
