// The process's environment: the executable, the shared data folder, the volume
// privilege and functions, and the thread's last error.
#include "os/win32/backend.h"
#include "os/win32/volume_functions.h"
#include "os/win32/win32.h"

#include <shlobj.h>

namespace orvane::win32 {

// A false answer means the matching call, SetValidData or SetEndOfFileInfo, would return
// ERROR_INVALID_FUNCTION.
std::uint32_t Win32Os::FindVolumeFunctions(bool* hasSetValidData, bool* hasSetEndOfFileInfo) {
  const VolumeFunctions& functions = BoundVolumeFunctions();
  *hasSetValidData = functions.setFileValidData != nullptr;
  *hasSetEndOfFileInfo = functions.setFileInformationByHandle != nullptr;
  return 0;
}

// SetFileValidData needs this privilege enabled in the process token, so this has to succeed
// before SetValidData can.
std::uint32_t Win32Os::EnableVolumePrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) return LastError();
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  std::uint32_t result = 0;
  if (!::LookupPrivilegeValueA(nullptr, "SeManageVolumePrivilege", &privileges.Privileges[0].Luid)) {
    result = LastError();
  } else if (!::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
    result = LastError();
  } else {
    // Success may still mean the token lacks the privilege (ERROR_NOT_ALL_ASSIGNED).
    result = ::GetLastError();
  }
  // `result` was saved before this call, which may overwrite the thread's last error; an earlier
  // error wins over a failed close.
  std::uint32_t closed = Check(::CloseHandle(token));
  return result != 0 ? result : closed;
}

std::uint32_t Win32Os::GetCommonAppDataFolder(std::u16string* folder) {
  wchar_t path[MAX_PATH] = {0};
  HRESULT hr = ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path);
  // The text is passed on even when the call failed; callers decide what an empty one means.
  folder->assign(reinterpret_cast<const char16_t*>(path));
  if (SUCCEEDED(hr)) return 0;
  // Unwraps a Win32 error carried in an HRESULT: 0x80070005 has facility 7 (FACILITY_WIN32) and
  // yields code 5.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_CODE(hr) != 0) return HRESULT_CODE(hr);
  return ERROR_PATH_NOT_FOUND;
}

std::uint32_t Win32Os::GetExecutablePath(std::u16string* path) {
  path->clear();
  wchar_t buffer[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0) return LastError();
  // A full buffer means the name was cut.
  if (length >= MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
  path->assign(reinterpret_cast<const char16_t*>(buffer), length);
  return 0;
}

std::uint32_t Win32Os::GetEnvironmentPath(const std::u16string& name, std::u16string* path) {
  path->clear();
  const auto* wideName = reinterpret_cast<const wchar_t*>(name.c_str());
  // The sizing call counts the terminating NUL and the filling call does not: "C:\a" gives 5 here
  // and 4 below. A variable set to an empty text gives 1 and then 0, so it is reported as not
  // found.
  DWORD needed = ::GetEnvironmentVariableW(wideName, nullptr, 0);
  if (needed == 0) {
    DWORD error = ::GetLastError();
    return error == 0 ? ERROR_ENVVAR_NOT_FOUND : error;
  }
  try {
    std::wstring value(needed, L'\0');
    DWORD length = ::GetEnvironmentVariableW(wideName, &value[0], needed);
    if (length == 0 || length >= needed) return ERROR_ENVVAR_NOT_FOUND;  // removed or grown meanwhile
    value.resize(length);
    DWORD fullNeeded = ::GetFullPathNameW(value.c_str(), 0, nullptr, nullptr);
    if (fullNeeded == 0) return LastError();
    std::wstring full(fullNeeded, L'\0');
    DWORD fullLength = ::GetFullPathNameW(value.c_str(), fullNeeded, &full[0], nullptr);
    if (fullLength == 0 || fullLength >= fullNeeded) return LastError();
    path->assign(reinterpret_cast<const char16_t*>(full.c_str()), fullLength);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return 0;
}

std::uint32_t Win32Os::SetThreadError(std::uint32_t code) {
  ::SetLastError(code);
  return 0;
}

}  // namespace orvane::win32
