// Profile reading: the settings file is read whole on each call, as the Win32 calls
// read it, and searched by the rules in profile_text.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "os/posix/backend.h"
#include "os/posix/paths.h"
#include "os/posix/profile_text.h"

namespace orvane::posix {

namespace {

constexpr std::size_t MAX_PROFILE_BYTES = 16u << 20;  // far above any settings file

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::u16string& path, std::string* bytes) {
  std::string native;
  if (NativePath(path, &native) != 0) return false;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char chunk[8192];
  while (ok) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->append(chunk, static_cast<std::size_t>(n));
    ok = bytes->size() <= MAX_PROFILE_BYTES;
  }
  ::close(fd);
  return ok;
}

bool FindInFile(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                std::u16string* value) {
  std::string bytes;
  if (!ReadWholeFile(file, &bytes)) return false;
  return FindProfileValue(DecodeProfileText(bytes), section, key, value);
}

}  // namespace

std::u16string PosixOs::ReadProfileString(const std::u16string& file, const std::u16string& section,
                                          const std::u16string& key, const std::u16string& fallback,
                                          std::size_t capacity) {
  if (capacity == 0) return std::u16string();
  try {
    std::u16string value;
    if (!FindInFile(file, section, key, &value)) value = TrimTrailingBlanks(fallback);
    if (value.size() > capacity - 1) value.resize(capacity - 1);
    return value;
  } catch (const std::bad_alloc&) {
    return std::u16string();
  }
}

std::uint32_t PosixOs::ReadProfileInt(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key, std::int32_t fallback) {
  try {
    std::u16string value;
    if (!FindInFile(file, section, key, &value) || value.empty()) return static_cast<std::uint32_t>(fallback);
    return ParseProfileInt(value);
  } catch (const std::bad_alloc&) {
    return static_cast<std::uint32_t>(fallback);
  }
}

}  // namespace orvane::posix
