// Overlapped reads and writes, their results, and marking a file sparse.
#include "os/win32/backend.h"
#include "os/win32/win32.h"

#include <winioctl.h>

namespace orvane::win32 {

std::uint32_t Win32Os::ReadOverlapped(OsHandle file, void* buffer, std::uint32_t count, OsOverlapped* ov) {
  return Check(::ReadFile(ToHandle(file), buffer, count, nullptr, ToOverlapped(ov)));
}

// Blocks until the read ends, because the record lives in this stack frame. End of file comes back
// as an error, unlike in ReadAt.
std::uint32_t Win32Os::ReadAtWithEvent(OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                                       std::uint32_t* done, OsHandle event) {
  *done = 0;
  OVERLAPPED ov{};
  // The offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  ov.hEvent = ToHandle(event);
  if (!::ReadFile(ToHandle(file), buffer, count, nullptr, &ov)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) return error;
  }
  DWORD moved = 0;
  const BOOL ok = ::GetOverlappedResult(ToHandle(file), &ov, &moved, TRUE);
  *done = moved;
  return ok ? 0 : ::GetLastError();
}

std::uint32_t Win32Os::WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) {
  return Check(::WriteFile(ToHandle(file), buffer, count, nullptr, ToOverlapped(ov)));
}

std::uint32_t Win32Os::GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) {
  DWORD moved = 0;
  BOOL ok = ::GetOverlappedResult(ToHandle(file), ToOverlapped(ov), &moved, wait ? TRUE : FALSE);
  if (done) *done = moved;
  return Check(ok);
}

std::uint32_t Win32Os::MarkSparse(OsHandle file, OsOverlapped* ov) {
  BYTE setSparse = 1;  // FILE_SET_SPARSE_BUFFER.SetSparse
  DWORD returned = 0;
  return Check(::DeviceIoControl(ToHandle(file), FSCTL_SET_SPARSE, &setSparse, sizeof setSparse, nullptr, 0, &returned,
                                 ToOverlapped(ov)));
}

}  // namespace orvane::win32
