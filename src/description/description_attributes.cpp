// Reading a piece element's attributes with the scanner's quirks kept: quoted decimal
// and hex numbers, a fast path for plain digits, and which fields fell back unread.
#include "description/description_attributes.h"

#include "base/xml_tag.h"

namespace orvane {

namespace {

// The number readers run four times per piece; a call each costs more than their work.
#if defined(__GNUC__) || defined(__clang__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ALWAYS_INLINE inline
#endif

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Digit values by byte, -1 for anything else: one load per character of a number.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  }
};
constexpr HexDigits HEX_DIGITS;

int HexDigit(char c) { return HEX_DIGITS.value[static_cast<unsigned char>(c)]; }

const char* FindQuote(const char* from, const char* end) { return xml_tag::FindShort(from, end, '"'); }

// A number at `value` counts only when the closing quote follows it; `next` then moves
// past that quote. Otherwise the field falls back to its default.
// The common form, digits and the closing quote, too few digits to overflow and no
// "0x": read here at once. Anything else takes the full conversion.
ALWAYS_INLINE bool ReadPlainDigits(const char* value, const char* end, unsigned bits, std::uint64_t* number,
                                   const char** stop) {
  if (end - value >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) return false;
  // As many hex digits as the width holds cannot overflow it.
  const std::size_t most = bits / 4;
  const char* const last = static_cast<std::size_t>(end - value) > most ? value + most : end;
  std::uint64_t result = 0;
  const char* p = value;
  for (; p != last; ++p) {
    const int d = HexDigit(*p);
    if (d < 0) break;
    result = result << 4 | static_cast<std::uint64_t>(d);
  }
  if (p == value || p == end || *p != '"') return false;
  *number = result;
  *stop = p;
  return true;
}

ALWAYS_INLINE void NoteRead(std::uint8_t* unread, std::uint8_t bit, bool taken) {
  *unread = static_cast<std::uint8_t>(taken ? *unread & ~bit : *unread | bit);
}

template <class T>
ALWAYS_INLINE bool ReadQuotedNumber(const char* value, const char* end, unsigned bits, T* field, T fallback,
                                    const char** next, std::uint8_t* unread, std::uint8_t bit) {
  const char* stop = nullptr;
  std::uint64_t number = 0;
  if (!ReadPlainDigits(value, end, bits, &number, &stop)) number = ReadHexNumber(value, end, bits, &stop);
  if (stop != end && *stop == '"') {
    *field = static_cast<T>(number);
    *next = stop + 1;
    NoteRead(unread, bit, true);
    return true;
  }
  *field = fallback;
  NoteRead(unread, bit, false);
  return false;
}

// The closing quote of a value that ScanAttributes would search for an '=' (a value it
// does not take), or null when an '=' comes first: the tag is then left to it.
const char* CloseOfSearchedValue(const char* value, const char* end) {
  for (; value != end; ++value) {
    if (*value == '"') return value;
    if (*value == '=') return nullptr;
  }
  return nullptr;
}

// A number's value in one walk to its closing quote, which it returns (null to give the
// tag up). Sets `*field` and `*taken` as ReadQuotedNumber would.
template <class T>
ALWAYS_INLINE const char* ReadValueNumber(const char* value, const char* end, unsigned bits, T* field, T fallback,
                                          bool* taken, std::uint8_t* unread, std::uint8_t bit) {
  // The usual value: digits straight up to the quote, no more than the width holds.
  // *end is no digit, so the digits end by the end at the latest.
  std::uint64_t result = 0;
  const char* p = value;
  for (int d; (d = HexDigit(*p)) >= 0; ++p) result = result << 4 | static_cast<std::uint64_t>(d);
  if (*p == '"' && static_cast<std::size_t>(p - value) <= bits / 4) {
    *field = static_cast<T>(result);
    *taken = true;
    NoteRead(unread, bit, true);
    return p;
  }
  // Any other: the full conversion over the value up to its quote (none lies before p,
  // which is at most end).
  const char* close = FindQuote(p, end);
  if (close == nullptr) return nullptr;
  const char* stop = nullptr;
  const std::uint64_t number = ReadHexNumber(value, close, bits, &stop);
  if (stop == close) {
    *field = static_cast<T>(number);
    *taken = true;
    NoteRead(unread, bit, true);
    return close;
  }
  // Not taken: ScanAttributes searches this value for an '=' and falls back.
  if (xml_tag::FindShort(value, close, '=') != nullptr) return nullptr;
  *field = fallback;
  *taken = false;
  NoteRead(unread, bit, false);
  return close;
}

}  // namespace

const char* ReadPieceTag(const char* cursor, const char* end, ScannedAttributes* found) {
  std::uint8_t* const unread = &found->unread;
  auto read = [found, unread](char letter, const char* value, const char* valueEnd) -> const char* {
    bool taken = false;
    switch (letter) {
      case 'n':
      case 'm': {
        const char* close = FindQuote(value, valueEnd);
        if (close == nullptr) return nullptr;
        const std::size_t length = static_cast<std::size_t>(close - value);
        if (letter == 'n') {
          found->name = value;
          found->nameLength = length;
        } else {
          found->m = value;
          found->mLength = length;
        }
        return close;
      }
      case 'o': return ReadValueNumber<std::uint64_t>(value, valueEnd, 64, &found->o, 0, &taken, unread, UNREAD_O);
      case 's': return ReadValueNumber<std::uint64_t>(value, valueEnd, 64, &found->s, 0, &taken, unread, UNREAD_S);
      case 't': return ReadValueNumber<std::uint32_t>(value, valueEnd, 32, &found->t, 0, &taken, unread, UNREAD_T);
      case 'x': return ReadValueNumber<std::uint32_t>(value, valueEnd, 32, &found->x, 0, &taken, unread, UNREAD_X);
      case 'a': {
        const char* close = ReadValueNumber<std::uint32_t>(value, valueEnd, 32, &found->a, DEFAULT_PIECE_ATTRIBUTES,
                                                           &taken, unread, UNREAD_A);
        if (taken) found->a &= PIECE_ATTRIBUTE_MASK;
        return close;
      }
      default: return CloseOfSearchedValue(value, valueEnd);
    }
  };
  return xml_tag::WalkPlainAttributes(cursor, end, read);
}

std::uint64_t ReadHexNumber(const char* begin, const char* end, unsigned bits, const char** stop) {
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
  const char* p = begin;
  while (p != end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // "0x" is a prefix only when a digit follows; otherwise the "0" is the number.
  if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
  std::uint64_t value = 0;
  bool tooLarge = false;
  const char* digits = p;
  // max is 2^bits - 1, so value * 16 + d stays within it exactly when value <= max / 16.
  const std::uint64_t limit = max >> 4;
  for (int d; p != end && (d = HexDigit(*p)) >= 0; ++p) {
    if (value > limit) tooLarge = true;
    if (!tooLarge) value = value * 16 + static_cast<std::uint64_t>(d);
  }
  if (p == digits) {
    *stop = begin;
    return 0;
  }
  *stop = p;
  if (tooLarge) return max;
  return negative ? (0 - value) & max : value;
}

ScannedAttributes ScanAttributes(const char* text, std::size_t length, bool allValues) {
  ScannedAttributes found;
  const char* const end = text + length;
  const char* from = text;
  for (;;) {
    const char* equals = xml_tag::FindShort(from, end, '=');
    if (equals == nullptr) return found;
    const char* next = equals + 1;
    if (equals - text >= 2 && next != end && *next == '"' && equals[-2] == ' ') {
      const char* value = next + 1;
      switch (equals[-1]) {
        case 'n': {
          const char* quote = FindQuote(value, end);
          if (quote == nullptr) {
            found.name = nullptr;
            found.nameLength = 0;
            return found;
          }
          found.name = value;
          found.nameLength = static_cast<std::size_t>(quote - value);
          next = quote + 1;
          break;
        }
        case 'm':
          if (allValues) {
            if (const char* quote = FindQuote(value, end)) {
              found.m = value;
              found.mLength = static_cast<std::size_t>(quote - value);
              next = quote + 1;
            }
          }
          break;
        case 'o': ReadQuotedNumber<std::uint64_t>(value, end, 64, &found.o, 0, &next, &found.unread, UNREAD_O); break;
        case 's': ReadQuotedNumber<std::uint64_t>(value, end, 64, &found.s, 0, &next, &found.unread, UNREAD_S); break;
        case 't': ReadQuotedNumber<std::uint32_t>(value, end, 32, &found.t, 0, &next, &found.unread, UNREAD_T); break;
        case 'a':
          if (ReadQuotedNumber<std::uint32_t>(value, end, 32, &found.a, DEFAULT_PIECE_ATTRIBUTES, &next, &found.unread,
                                              UNREAD_A))
            found.a &= PIECE_ATTRIBUTE_MASK;
          break;
        case 'x':
          if (allValues) ReadQuotedNumber<std::uint32_t>(value, end, 32, &found.x, 0, &next, &found.unread, UNREAD_X);
          break;
        default: break;
      }
    }
    from = next;
  }
}

}  // namespace orvane
