// The Win32 backend's view of the system headers. os.h comes first: <windows.h>
// defines WAIT_TIMEOUT, CREATE_NEW, OPEN_EXISTING ... as macros, which would break the
// constants of os.h if it were read afterwards. Code here therefore spells those
// values with the system's macros, never as err::WAIT_TIMEOUT or fileopen::OPEN_EXISTING.
#pragma once

#include "os/os.h"

#include <windows.h>

// On x86 this names the pause intrinsic and would rename OsLayer::YieldProcessor.
#undef YieldProcessor

namespace orvane::win32 {

inline HANDLE ToHandle(OsHandle h) { return reinterpret_cast<HANDLE>(h); }
inline OsHandle FromHandle(HANDLE h) { return reinterpret_cast<OsHandle>(h); }

inline const wchar_t* Wide(const std::u16string& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide text is UTF-16");
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline OVERLAPPED* ToOverlapped(OsOverlapped* ov) { return reinterpret_cast<OVERLAPPED*>(ov); }

// The thread's last error, never 0: a call that failed without saying why still fails.
inline std::uint32_t LastError(std::uint32_t fallback = ERROR_INVALID_FUNCTION) {
  DWORD code = ::GetLastError();
  return code != 0 ? code : fallback;
}

// The result of a BOOL call.
inline std::uint32_t Check(BOOL ok) { return ok ? 0 : LastError(); }

// The result of a call that answers a handle or null.
inline std::uint32_t ReturnHandle(HANDLE h, OsHandle* out) {
  if (!h) {
    *out = OS_INVALID_HANDLE;
    return LastError();
  }
  *out = FromHandle(h);
  return 0;
}

}  // namespace orvane::win32
