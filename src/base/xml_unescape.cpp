// Decoding entity and numeric character references in place, leaving anything it does
// not recognise as written.
#include "base/xml_unescape.h"

#include <cstdint>

namespace orvane {
namespace {

struct NamedEntity {
  const char* name;  // without '&', with ';'
  char16_t unit;
};

constexpr NamedEntity NAMED_ENTITIES[] = {
    {"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"quot;", u'"'}, {"apos;", u'\''},
};

constexpr std::uint32_t MAX_CODE_POINT = 0x10FFFF;

int DigitValue(char16_t c, bool hex) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (!hex) return -1;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Decodes the reference that starts with the '&' at ref[0] (`available` units to the
// end of the text). Gives the number of units it spans, 0 when it is not one to
// replace, and its replacement in out[0..*outLength). A replacement is never longer
// than the reference it replaces.
std::size_t DecodeReference(const char16_t* ref, std::size_t available, char16_t out[2], std::size_t* outLength) {
  if (available >= 2 && ref[1] == u'#') {
    std::size_t i = 2;
    const bool hex = i < available && ref[i] == u'x';
    if (hex) ++i;
    const std::size_t firstDigit = i;
    std::uint32_t value = 0;
    bool tooLarge = false;
    int digit;
    for (; i < available && (digit = DigitValue(ref[i], hex)) >= 0; ++i) {
      if (!tooLarge) {
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        tooLarge = value > MAX_CODE_POINT;
      }
    }
    if (i == firstDigit || i == available || ref[i] != u';') return 0;
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    if (value < 0x10000) {
      out[0] = static_cast<char16_t>(value);
      *outLength = 1;
    } else {
      value -= 0x10000;
      out[0] = static_cast<char16_t>(0xD800 + (value >> 10));
      out[1] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
      *outLength = 2;
    }
    return i + 1;
  }
  for (const NamedEntity& entity : NAMED_ENTITIES) {
    std::size_t i = 0;
    while (entity.name[i] != '\0' && 1 + i < available && ref[1 + i] == static_cast<char16_t>(entity.name[i])) {
      ++i;
    }
    if (entity.name[i] == '\0') {
      out[0] = entity.unit;
      *outLength = 1;
      return 1 + i;
    }
  }
  return 0;
}

}  // namespace

void XmlUnescape(std::u16string& text, std::size_t from) {
  const std::size_t size = text.size();
  std::size_t read = from < size ? text.find(u'&', from) : std::u16string::npos;
  if (read == std::u16string::npos) return;

  // One pass that compacts in place: every replacement is shorter than its reference,
  // so the write index never overtakes the read index, and replaced text is not read again.
  char16_t* s = &text[0];
  std::size_t write = read;
  while (read < size) {
    if (s[read] == u'&') {
      char16_t replacement[2];
      std::size_t replacementLength = 0;
      const std::size_t span = DecodeReference(s + read, size - read, replacement, &replacementLength);
      if (span != 0) {
        for (std::size_t k = 0; k < replacementLength; ++k) s[write++] = replacement[k];
        read += span;
        continue;
      }
    }
    s[write++] = s[read++];
  }
  text.resize(write);
}

}  // namespace orvane
