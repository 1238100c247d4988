#include <new>

#include "os/win32/win32.h"
#include "os/win32/backend.h"

namespace orvane::win32 {

std::u16string Win32Os::ReadProfileString(const std::u16string& file, const std::u16string& section,
                                          const std::u16string& key,
                                          const std::u16string& fallback, std::size_t capacity) {
  if (capacity == 0) return std::u16string();
  if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
  try {
    std::u16string text(capacity, u'\0');
    DWORD length = ::GetPrivateProfileStringW(Wide(section), Wide(key), Wide(fallback),
                                              reinterpret_cast<wchar_t*>(&text[0]),
                                              static_cast<DWORD>(capacity), Wide(file));
    text.resize(length);
    return text;
  } catch (const std::bad_alloc&) {
    return std::u16string();
  }
}

std::uint32_t Win32Os::ReadProfileInt(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key, std::int32_t fallback) {
  return ::GetPrivateProfileIntW(Wide(section), Wide(key), fallback, Wide(file));
}

}  // namespace orvane::win32
