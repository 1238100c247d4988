// Settings text decoded (UTF-8 or either UTF-16 order), searched for a section's key,
// and its numbers parsed, by the profile reader's rules.
#include "os/posix/profile_text.h"

#include "os/posix/paths.h"

namespace orvane::posix {

namespace {

// Blanks as the profile reader skips them; 0x1A is the old end-of-file mark.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

// The range is [from, to), with `from` no greater than the text's size; an all-blank range gives
// an empty string.
std::u16string Trim(const std::u16string& text, std::size_t from, std::size_t to) {
  while (from < to && IsBlank(text[from])) ++from;
  while (to > from && IsBlank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// Folds only A to Z, so accented letters must match exactly.
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// Both ends must be the same quote character, and a lone quote stays. Only one pair goes: ""a""
// becomes "a" with its inner quotes.
std::u16string WithoutQuotes(std::u16string value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::u16string DecodeUtf16(const std::string& bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Starts after the two mark bytes; an odd byte at the end is dropped.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned char first = static_cast<unsigned char>(bytes[i]);
    unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return text;
}

// Letters up to z get values up to 35 and anything else 99, so the caller's comparison with the
// base rejects whatever is not a digit in it.
int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

}  // namespace

std::u16string DecodeProfileText(const std::string& bytes) {
  // Text shorter than the mark compares unequal, so short or empty files need no length check.
  auto starts = [&bytes](const char* mark, std::size_t length) { return bytes.compare(0, length, mark, length) == 0; };
  if (starts("\xFF\xFE", 2)) return DecodeUtf16(bytes, false);
  if (starts("\xFE\xFF", 2)) return DecodeUtf16(bytes, true);
  std::size_t skip = starts("\xEF\xBB\xBF", 3) ? 3 : 0;
  return Utf16FromUtf8(bytes.data() + skip, bytes.size() - skip);
}

bool FindProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                      std::u16string* value) {
  const std::u16string wantedSection = Trim(section, 0, section.size());
  const std::u16string wantedKey = Trim(key, 0, key.size());
  bool inSection = wantedSection.empty();  // the lines before any section header
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find_first_of(u"\r\n", lineStart);
    if (lineEnd == std::u16string::npos) lineEnd = text.size();
    std::size_t first = lineStart;
    while (first < lineEnd && IsBlank(text[first])) ++first;
    // The backward search can run into an earlier line; `close > first` below rejects such a
    // bracket. A '[' line without its ']' is treated as an ordinary line.
    std::size_t close = text.rfind(u']', lineEnd == 0 ? 0 : lineEnd - 1);
    if (first < lineEnd && text[first] == u'[' && close != std::u16string::npos && close > first) {
      // Once the first section of the name has ended, later ones are not looked at.
      if (inSection) return false;
      inSection = SameName(Trim(text, first + 1, close), wantedSection);
    } else if (inSection) {
      // This search can run past the line too, or give npos; both fail the `equals < lineEnd`
      // test.
      std::size_t equals = text.find(u'=', first);
      if (equals < lineEnd && SameName(Trim(text, first, equals), wantedKey)) {
        *value = WithoutQuotes(Trim(text, equals + 1, lineEnd));
        return true;
      }
    }
    // CR LF leaves an empty line between the two units, which matches nothing.
    lineStart = lineEnd + 1;
  }
  return false;
}

std::uint32_t ParseProfileInt(const std::u16string& value) {
  // The call reads the value into a buffer of 30 units, so only 29 of them count.
  const std::size_t end = value.size() < 29 ? value.size() : 29;
  std::size_t i = 0;
  while (i < end && value[i] <= u' ') ++i;
  bool negative = false;
  if (i < end && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
  std::uint32_t base = 10;
  // A prefix needs a unit after the zero, so a plain "0" stays decimal.
  if (i + 1 < end && value[i] == u'0') {
    switch (value[i + 1]) {
      case u'x': base = 16; break;
      case u'o': base = 8; break;
      case u'b': base = 2; break;
    }
    if (base != 10) i += 2;
  }
  std::uint32_t result = 0;
  for (; i < end; ++i) {
    int digit = DigitValue(value[i]);
    // "0x1F" gives 1 * 16 + 15 = 31, "12ab" stops at 12, and a value with no digits gives 0.
    if (digit >= static_cast<int>(base)) break;
    result = result * base + static_cast<std::uint32_t>(digit);
  }
  // Negation is unsigned, so "-1" comes back as 0xFFFFFFFF.
  return negative ? 0u - result : result;
}

// Leading blanks stay, unlike with Trim.
std::u16string TrimTrailingBlanks(const std::u16string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

}  // namespace orvane::posix
