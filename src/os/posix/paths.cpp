// Path conversion both ways, and a failed open's errno told apart by whether the parent
// folder exists (file or path not found).
#include "os/posix/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "os/os.h"
#include "os/posix/errors.h"
#include "os/utf8.h"

namespace orvane::posix {

// Paths are converted by swapping slash kinds and handing the UTF-8/UTF-16 work to the shared
// codec, whose Append functions add to a fresh string here. NativePath reports a memory shortage
// as a code, while the other conversions let the exception through. PathError looks at the file
// system again, through ParentFolderExists, only after ENOENT.
std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  AppendUtf16AsUtf8(out, text.data(), text.size());
  return out;
}

std::u16string Utf16FromUtf8(const char* bytes, std::size_t count) {
  std::u16string out;
  AppendUtf8AsUtf16(out, bytes, count, Utf8Invalid::LATIN1);
  return out;
}

std::uint32_t NativePath(const std::u16string& modulePath, std::string* nativePath) {
  try {
    // Most paths are ASCII: each unit is its own byte (backslashes made '/'), no copy between.
    const std::size_t end = std::min(modulePath.size(), modulePath.find(u'\0'));
    // With no NUL, find gives npos and min falls back to the whole size.
    nativePath->resize(end);
    std::size_t i = 0;
    for (; i < end && modulePath[i] < 0x80; ++i)
      (*nativePath)[i] = modulePath[i] == u'\\' ? '/' : static_cast<char>(modulePath[i]);
    if (i == end) return 0;
    // A unit of 0x80 or above needs several bytes, so the whole path is converted again, replacing
    // the ASCII prefix already written.
    std::u16string text = modulePath.substr(0, end);
    for (char16_t& c : text)
      if (c == u'\\') c = u'/';
    *nativePath = Utf8FromUtf16(text);
    return 0;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

std::u16string ModulePath(const std::string& nativePath) {
  std::u16string text = Utf16FromUtf8(nativePath.data(), nativePath.size());
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// Out of memory also answers false, so PathError then reports PATH_NOT_FOUND.
bool ParentFolderExists(const std::string& nativePath) try {
  std::string::size_type end = nativePath.find_last_not_of('/');
  if (end == std::string::npos) return false;  // empty, or the root itself
  std::string::size_type slash = nativePath.rfind('/', end);
  std::string parent;
  if (slash == std::string::npos) {
    parent = ".";
  } else {
    // Runs of slashes count as one: "/a/b//" gives "/a", "/x" gives "/", and a bare "x" was given
    // "." above.
    std::string::size_type parentEnd = nativePath.find_last_not_of('/', slash);
    parent = parentEnd == std::string::npos ? "/" : nativePath.substr(0, parentEnd + 1);
  }
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
} catch (const std::bad_alloc&) {
  return false;
}

std::uint32_t PathError(int error, const std::string& nativePath) {
  if (error == ENOENT) return ParentFolderExists(nativePath) ? err::FILE_NOT_FOUND : err::PATH_NOT_FOUND;
  return Win32FromErrno(error);
}

}  // namespace orvane::posix

namespace orvane {

// Stays in UTF-16 and, unlike NativePath, does not stop at a NUL.
std::u16string SystemPathText(const std::u16string& modulePath) {
  std::u16string text = modulePath;
  for (char16_t& c : text)
    if (c == u'\\') c = u'/';
  return text;
}

}  // namespace orvane
