// The process's environment: the executable, the shared data folder, volume rights.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/paths.h"

namespace orvane::posix {

namespace {
constexpr std::size_t MAX_PATH_UNITS = 260;  // with the terminator, as GetModuleFileNameW's buffer
}

// Both operations are always there: fallocate and ftruncate.
std::uint32_t PosixOs::FindVolumeFunctions(bool* hasSetValidData, bool* hasSetEndOfFileInfo) {
  *hasSetValidData = true;
  *hasSetEndOfFileInfo = true;
  return 0;
}

// Allocating file space needs no privilege on POSIX.
std::uint32_t PosixOs::EnableVolumePrivilege() { return 0; }

std::uint32_t PosixOs::GetCommonAppDataFolder(std::u16string* folder) {
  try {
    *folder = u"\\var\\lib";
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  return 0;
}

std::uint32_t PosixOs::GetExecutablePath(std::u16string* path) {
  path->clear();
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return LastError();
  if (static_cast<std::size_t>(length) >= sizeof buffer) return code::INSUFFICIENT_BUFFER;
  try {
    std::u16string modulePath = ModulePath(std::string(buffer, static_cast<std::size_t>(length)));
    if (modulePath.size() >= MAX_PATH_UNITS) return code::INSUFFICIENT_BUFFER;
    *path = std::move(modulePath);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  return 0;
}

std::uint32_t PosixOs::GetEnvironmentPath(const std::u16string& name, std::u16string* path) {
  path->clear();
  try {
    const char* value = std::getenv(Utf8FromUtf16(name).c_str());
    if (!value || !*value) return err::ENVVAR_NOT_FOUND;
    std::string native = value;
    if (native.front() != '/') {
      char here[PATH_MAX];
      if (!::getcwd(here, sizeof here)) return LastError();
      native = std::string(here) + "/" + native;
    }
    *path = ModulePath(native);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  return 0;
}

// Nothing reads a thread's last error here; results are the codes themselves.
std::uint32_t PosixOs::SetThreadError(std::uint32_t) { return 0; }

}  // namespace orvane::posix
