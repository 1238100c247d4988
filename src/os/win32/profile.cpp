// Profile reading through the system's private profile calls.
#include <new>

#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

std::uint32_t Win32Os::ReadProfileString(const std::u16string& file, const std::u16string& section,
                                         const std::u16string& key, const std::u16string& fallback,
                                         std::size_t capacity, std::u16string* value) {
  value->clear();
  if (capacity == 0) return 0;
  if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
  try {
    std::u16string text(capacity, u'\0');
    DWORD length =
        ::GetPrivateProfileStringW(Wide(section), Wide(key), Wide(fallback), reinterpret_cast<wchar_t*>(&text[0]),
                                   static_cast<DWORD>(capacity), Wide(file));
    // The returned length leaves out the terminating null: a capacity of 8 gives at most 7 units,
    // and a longer value is cut yet still answers 0.
    text.resize(length);
    *value = std::move(text);
    return 0;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

std::uint32_t Win32Os::ReadProfileInt(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key, std::int32_t fallback, std::uint32_t* value) {
  *value = ::GetPrivateProfileIntW(Wide(section), Wide(key), fallback, Wide(file));
  return 0;
}

}  // namespace orvane::win32
