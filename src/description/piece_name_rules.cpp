// The name checks: control and reserved characters, dot-only names, and device names
// such as CON or COM1 whatever follows the stem.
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

// A name's unit as a UTF-16 value: ASCII bytes are their own code.
constexpr char16_t Unit(char16_t c) { return c; }
constexpr char16_t Unit(char c) { return static_cast<unsigned char>(c); }

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }

template <class Char>
bool EqualsUpper(const Char* text, std::size_t length, const char* word) {
  std::size_t i = 0;
  for (; i < length && word[i] != '\0'; ++i)
    if (Upper(Unit(text[i])) != static_cast<char16_t>(word[i])) return false;
  return i == length && word[i] == '\0';
}

bool IsDeviceDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

// `stem`: the units before the first dot (all of them without one).
template <class Char>
bool IsDeviceName(const Char* name, std::size_t stem) {
  while (stem > 0 && (Unit(name[stem - 1]) == u' ' || Unit(name[stem - 1]) == u'.')) --stem;
  // Device stems are 3, 4, 6 or 7 characters long; most names end the test here.
  if (stem != 3 && stem != 4 && stem != 6 && stem != 7) return false;
  // Every device name starts with one of five letters.
  const char16_t first = Upper(Unit(name[0]));
  if (first != u'C' && first != u'P' && first != u'A' && first != u'N' && first != u'L') return false;
  static const char* const PLAIN[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* word : PLAIN)
    if (EqualsUpper(name, stem, word)) return true;
  return stem == 4 && (EqualsUpper(name, 3, "COM") || EqualsUpper(name, 3, "LPT")) && IsDeviceDigit(Unit(name[3]));
}

bool IsUsable(const char16_t* name, std::size_t length) {
  if (length == 0) return false;
  const char16_t last = name[length - 1];
  if (last == u'.' || last == u' ') return false;  // also "." and ".."
  std::size_t firstDot = length;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = name[i];
    if (c < REFUSED_BELOW && REFUSED.refused[c]) return false;
    if (c == u'.' && firstDot == length) firstDot = i;
  }
  return !IsDeviceName(name, firstDot);
}

}  // namespace

bool IsUsablePathComponent(const char16_t* name, std::size_t length) { return IsUsable(name, length); }

namespace {

// Byte classes of a name in its raw form, for one pass that finds what the full test
// would look at: refused characters, the first dot, and whatever makes the bytes
// differ from the UTF-16 text (a multi-byte character, an entity).
enum : unsigned char { BYTE_REFUSED = 1, BYTE_DOT = 2, BYTE_NOT_PLAIN = 4 };
struct NameBytes {
  unsigned char kind[256];
  constexpr NameBytes() : kind() {
    for (int c = 0; c < 256; ++c) {
      unsigned char k = 0;
      if (c < 0x80 && REFUSED.refused[c]) k |= BYTE_REFUSED;
      if (c == '.') k |= BYTE_DOT;
      if (c >= 0x80 || c == '&') k |= BYTE_NOT_PLAIN;
      kind[c] = k;
    }
  }
};
constexpr NameBytes NAME_BYTES;

}  // namespace

PlainName CheckPlainName(const char* name, std::size_t length, char16_t* units) {
  std::size_t firstDot = length;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    units[i] = byte;
    const unsigned char k = NAME_BYTES.kind[byte];
    if (k == 0) continue;
    if (k & BYTE_NOT_PLAIN) return PlainName::NOT_PLAIN;
    if (k & BYTE_REFUSED) {
      // A later byte could still make the name not plain; the full test then decides.
      for (std::size_t j = i + 1; j < length; ++j)
        if (NAME_BYTES.kind[static_cast<unsigned char>(name[j])] & BYTE_NOT_PLAIN) return PlainName::NOT_PLAIN;
      return PlainName::UNUSABLE;
    }
    if (firstDot == length) firstDot = i;
  }
  if (length == 0) return PlainName::UNUSABLE;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return PlainName::UNUSABLE;  // also "." and ".."
  return IsDeviceName(name, firstDot) ? PlainName::UNUSABLE : PlainName::USABLE;
}

bool IsUsableContentFolder(const std::u16string& folder) {
  if (folder.empty()) return false;
  for (char16_t c : folder)
    if (IsControl(c)) return false;
  return true;
}

}  // namespace orvane
