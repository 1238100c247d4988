/*
 * Builds the command lines shown to the user. A Windows build picks the shell at run time, where a
 * null from WineUnixNames means the command prompt; other builds have it fixed at compile time.
 */
#include "shell_lines.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#endif

namespace orvane_tool {

#ifdef _WIN32

namespace {

// Wine's kernel32 maps a Windows path to the host's; absent on Windows itself.
using UnixNameOf = char*(__cdecl*)(const wchar_t*);

UnixNameOf WineUnixNames() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and Windows' own does not, which makes it the test for
  // Wine.
  if (!kernel || !ntdll || !GetProcAddress(ntdll, "wine_get_version")) return nullptr;
  return reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

std::string ChangeFolderLine(const std::string& folder) {
  if (UnixNameOf unixName = WineUnixNames()) {
    std::wstring wide = std::filesystem::u8path(folder).wstring();
    if (char* name = unixName(wide.c_str())) {
      std::string line = std::string("cd ") + name;
      // Wine allocates the name on the process heap, so it is freed there, after `line` has its
      // copy.
      HeapFree(GetProcessHeap(), 0, name);
      return line;
    }
  }
  // The /d makes cd change the drive too. Under Wine this is the fallback for a path without a
  // host name.
  return "cd /d " + folder;
}

std::string ToolCommand() { return WineUnixNames() ? "wine ./orvane.exe" : "orvane.exe"; }

#else

std::string ChangeFolderLine(const std::string& folder) { return "cd " + folder; }

std::string ToolCommand() { return "./orvane"; }

#endif

}  // namespace orvane_tool
