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

// 16 MiB, or 16,777,216 bytes; a file of exactly this size is still accepted.
constexpr std::size_t MAX_PROFILE_BYTES = 16u << 20;  // far above any settings file

// The file's bytes: 0; NOT_ENOUGH_MEMORY; FILE_NOT_FOUND when it cannot be read.
std::uint32_t ReadWholeFile(const std::u16string& path, std::string* bytes) {
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err::FILE_NOT_FOUND;
  struct stat info;
  // Folders can be opened for reading too, so the type is checked on the open descriptor; whatever
  // is not a regular file ends as FILE_NOT_FOUND.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char chunk[8192];
  std::uint32_t result = 0;
  while (ok) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file and a success; a negative count is a read error, which
      // discards what was read so far.
      ok = n == 0;
      break;
    }
    try {
      bytes->append(chunk, static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      result = err::NOT_ENOUGH_MEMORY;
      break;
    }
    // Checked after each chunk, not from the size in fstat, so a file that grows during the read
    // is stopped as well, at most one chunk past the limit.
    ok = bytes->size() <= MAX_PROFILE_BYTES;
  }
  ::close(fd);
  if (result != 0) return result;
  return ok ? 0 : err::FILE_NOT_FOUND;
}

// 0 with `found` telling whether the key is there; NOT_ENOUGH_MEMORY.
std::uint32_t FindInFile(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                         std::u16string* value, bool* found) {
  *found = false;
  try {
    std::string bytes;
    const std::uint32_t read = ReadWholeFile(file, &bytes);
    if (read == err::NOT_ENOUGH_MEMORY) return read;
    // Only a lack of memory is passed on. A file that is absent, unreadable or too large counts as
    // one without the key, so the callers use their fallback.
    if (read == 0) *found = FindProfileValue(DecodeProfileText(bytes), section, key, value);
    return 0;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

std::uint32_t PosixOs::ReadProfileString(const std::u16string& file, const std::u16string& section,
                                         const std::u16string& key, const std::u16string& fallback,
                                         std::size_t capacity, std::u16string* value) {
  value->clear();
  if (capacity == 0) return 0;
  try {
    std::u16string text;
    bool found = false;
    if (std::uint32_t result = FindInFile(file, section, key, &text, &found)) return result;
    if (!found) text = TrimTrailingBlanks(fallback);
    // The capacity includes the terminating NUL: with 5, at most 4 units are kept. Zero has
    // already returned above, so the subtraction cannot wrap.
    if (text.size() > capacity - 1) text.resize(capacity - 1);
    *value = std::move(text);
    return 0;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

std::uint32_t PosixOs::ReadProfileInt(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key, std::int32_t fallback, std::uint32_t* value) {
  *value = static_cast<std::uint32_t>(fallback);
  std::u16string text;
  bool found = false;
  if (std::uint32_t result = FindInFile(file, section, key, &text, &found)) return result;
  // An empty value keeps the fallback, but text without digits does not: `abc` parses to 0.
  if (found && !text.empty()) *value = ParseProfileInt(text);
  return 0;
}

}  // namespace orvane::posix
