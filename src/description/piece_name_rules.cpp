#include "description/piece_name_rules.h"

namespace orvane {

namespace {

// C0 controls, DEL and the C1 controls.
constexpr bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The characters a path component must not hold, all below U+00A0: one look-up each.
constexpr char16_t REFUSED_BELOW = 0xA0;
struct RefusedCharacters {
  bool refused[REFUSED_BELOW];
  constexpr RefusedCharacters() : refused() {
    for (char16_t c = 0; c < REFUSED_BELOW; ++c) refused[c] = c == u'/' || c == u'\\' || c == u':' || IsControl(c);
  }
};
constexpr RefusedCharacters REFUSED;

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }

bool EqualsUpper(const char16_t* text, std::size_t length, const char* word) {
  std::size_t i = 0;
  for (; i < length && word[i] != '\0'; ++i)
    if (Upper(text[i]) != static_cast<char16_t>(word[i])) return false;
  return i == length && word[i] == '\0';
}

bool IsDeviceDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

bool IsDeviceName(const char16_t* name, std::size_t length) {
  std::size_t stem = 0;
  while (stem < length && name[stem] != u'.') ++stem;
  while (stem > 0 && (name[stem - 1] == u' ' || name[stem - 1] == u'.')) --stem;
  // Device stems are 3, 4, 6 or 7 characters long; most names end the test here.
  if (stem != 3 && stem != 4 && stem != 6 && stem != 7) return false;
  static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* word : PLAIN)
    if (EqualsUpper(name, stem, word)) return true;
  return stem == 4 && (EqualsUpper(name, 3, "COM") || EqualsUpper(name, 3, "LPT")) && IsDeviceDigit(name[3]);
}

}  // namespace

bool IsUsablePathComponent(const char16_t* name, std::size_t length) {
  if (length == 0) return false;
  if (name[length - 1] == u'.' || name[length - 1] == u' ') return false;  // also "." and ".."
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = name[i];
    if (c < REFUSED_BELOW && REFUSED.refused[c]) return false;
  }
  return !IsDeviceName(name, length);
}

bool IsUsableContentFolder(const std::u16string& folder) {
  if (folder.empty()) return false;
  for (char16_t c : folder)
    if (IsControl(c)) return false;
  return true;
}

}  // namespace orvane
