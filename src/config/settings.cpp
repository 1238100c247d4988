// The description key: the built-in one, the setting's sixteen hex digits parsed, and
// the fingerprint shown in place of the key itself.
#include "config/settings.h"

#include <cstdio>

namespace orvane {

// Must equal the key of the program that writes enciphered description files.
const DescriptionKey DEFAULT_DESCRIPTION_KEY = {0x4B, 0x65, 0x6C, 0x6D, 0x61, 0x72, 0x43, 0x46};

bool ParseDescriptionKey(const std::u16string& text, DescriptionKey* key) {
  if (text.size() != 16) return false;
  // Filled locally, so a bad digit leaves the caller's key as it was.
  DescriptionKey parsed{};
  for (std::size_t i = 0; i < 16; ++i) {
    char16_t c = text[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    // The first digit of a pair ends up in the high half: "A7" gives 0x0A, then 0xA7.
    parsed[i / 2] = static_cast<std::uint8_t>((parsed[i / 2] << 4) | digit);
  }
  *key = parsed;
  return true;
}

std::string KeyFingerprint(const DescriptionKey& key) {
  std::uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  for (std::uint8_t byte : key) hash = (hash ^ byte) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(hash));
  return text;
}

}  // namespace orvane
