#include "os/posix/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "os/os.h"
#include "os/posix/errors.h"

namespace orvane::posix {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes) and its code point,
// or 0 when the bytes form none (overlong forms and surrogates included).
std::size_t DecodeUtf8(const unsigned char* p, std::size_t left, char32_t* c) {
  unsigned char b = p[0];
  std::size_t length;
  char32_t value, minimum;
  if (b < 0x80) {
    *c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2, value = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, value = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, value = b & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return length;
}

}  // namespace

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf16FromUtf8(const char* bytes, std::size_t count) {
  std::u16string out;
  out.reserve(count);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < count) {
    char32_t c = 0;
    std::size_t length = DecodeUtf8(p + i, count - i, &c);
    if (length == 0) {
      c = p[i];
      length = 1;
    }
    AppendUtf16(out, c);
    i += length;
  }
  return out;
}

std::uint32_t NativePath(const std::u16string& modulePath, std::string* nativePath) {
  try {
    std::u16string text = modulePath.substr(0, modulePath.find(u'\0'));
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

bool ParentFolderExists(const std::string& nativePath) try {
  std::string::size_type end = nativePath.find_last_not_of('/');
  if (end == std::string::npos) return false;  // empty, or the root itself
  std::string::size_type slash = nativePath.rfind('/', end);
  std::string parent;
  if (slash == std::string::npos) {
    parent = ".";
  } else {
    std::string::size_type parentEnd = nativePath.find_last_not_of('/', slash);
    parent = parentEnd == std::string::npos ? "/" : nativePath.substr(0, parentEnd + 1);
  }
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
} catch (const std::bad_alloc&) {
  return false;
}

std::uint32_t PathError(int error, const std::string& nativePath) {
  if (error == ENOENT)
    return ParentFolderExists(nativePath) ? err::FILE_NOT_FOUND : err::PATH_NOT_FOUND;
  return Win32FromErrno(error);
}

}  // namespace orvane::posix
