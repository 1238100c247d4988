// Splits the attribute part of a tag into name="value" pairs. The scanner uses it to
// find where a tag ends and the property reader to find a value, so the two always
// agree about what is an attribute and what is text inside a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane {
namespace xml_tag {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, digits, '_', '-', '.', ':', and every byte of a multi-byte UTF-8 character.
inline bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u == '.' || u == ':' || u >= 0x80;
}

// Character classes by byte: one load per character of a tag.
enum : unsigned char { SPACE_CLASS = 1, ENDS_NAME_CLASS = 2 };
struct TagCharacters {
  unsigned char kind[256];
  constexpr TagCharacters() : kind() {
    for (int c = 0; c < 256; ++c) {
      const bool space = IsSpace(static_cast<char>(c));
      const bool endsName = space || c == '=' || c == '/' || c == '>' || c == '<';
      kind[c] = static_cast<unsigned char>((space ? SPACE_CLASS : 0) | (endsName ? ENDS_NAME_CLASS : 0));
    }
  }
};
inline constexpr TagCharacters TAG_CHARACTERS;

inline bool IsClass(char c, unsigned char kind) {
  return (TAG_CHARACTERS.kind[static_cast<unsigned char>(c)] & kind) != 0;
}
inline bool EndsAttributeName(char c) { return IsClass(c, ENDS_NAME_CLASS); }

// The first `c` in [from, end), or null. Tags and their values are short, so a plain
// loop beats a library search that first has to set itself up.
inline const char* FindShort(const char* from, const char* end, char c) {
  for (; from != end; ++from)
    if (*from == c) return from;
  return nullptr;
}

enum class Step {
  ATTRIBUTE,   // one attribute was read into the TagAttribute
  CLOSE,       // the cursor is at the '>' that ends the tag
  SELF_CLOSE,  // the cursor is at the '/' of a closing "/>"
  EXHAUSTED,   // the range ended first
  MALFORMED,   // a '<' outside a quoted value, or a quote that is never closed
};

struct TagAttribute {
  const char* name = nullptr;
  std::size_t nameLength = 0;
  const char* value = nullptr;  // null for an attribute written without '='
  std::size_t valueLength = 0;
};

// Reads the next attribute from `cursor` (inside [cursor, end)) and moves the cursor
// past it. Grammar: whitespace, a name up to '=' / whitespace / '/' / '>', optional
// whitespace, '=', optional whitespace, then a value in double or single quotes, or an
// unquoted value up to whitespace, '>' or "/>". A '/' not followed by '>' is skipped.
// The usual form, a space and a one-letter name before ="value", is read here at once;
// NextAttributeOfAnyForm reads every form.
Step NextAttributeOfAnyForm(const char*& cursor, const char* end, TagAttribute& attribute);
inline Step NextAttribute(const char*& cursor, const char* end, TagAttribute& attribute) {
  const char* p = cursor;
  // The end of the tag right at the cursor, as every tag ends: nothing to skip first.
  if (p != end && *p == '>') return Step::CLOSE;
  if (end - p >= 2 && p[0] == '/' && p[1] == '>') return Step::SELF_CLOSE;
  if (end - p < 4 || p[0] != ' ' || EndsAttributeName(p[1]) || p[2] != '=' || p[3] != '"')
    return NextAttributeOfAnyForm(cursor, end, attribute);
  const char* close = FindShort(p + 4, end, '"');
  if (close == nullptr) {
    cursor = end;
    return Step::MALFORMED;
  }
  attribute.name = p + 1;
  attribute.nameLength = 1;
  attribute.value = p + 4;
  attribute.valueLength = static_cast<std::size_t>(close - (p + 4));
  cursor = close + 1;
  return Step::ATTRIBUTE;
}

// Whether p[0], p[2] and p[3] are the ' ', '=' and '"' around a one-letter name: the
// three bytes are compared in one word where the byte order allows.
inline bool StartsPlainAttribute(const char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0xFFFF00FFu) == (std::uint32_t('"') << 24 | std::uint32_t('=') << 16 | std::uint32_t(' '));
#else
  return p[0] == ' ' && p[2] == '=' && p[3] == '"';
#endif
}

// Walks a tag whose attributes all have the usual form that NextAttribute reads at once
// (a space, a one-letter name, '=', a double-quoted value) to its end, so that a caller
// reads each value in the same walk: `read(letter, value, end)` returns the value's
// closing quote, the first '"' at or after `value`, or null to give up the tag. Returns
// the tag end where NextAttribute finds it (the '>' or the '/' of "/>"), or null when an
// attribute has another form or `read` gave up.
template <class Read>
inline const char* WalkPlainAttributes(const char* p, const char* end, Read&& read) {
  // An attribute starts with a space, so it is looked for first: the end of the tag,
  // '>' or "/>", cannot start one.
  while (end - p >= 4 && StartsPlainAttribute(p) && !EndsAttributeName(p[1])) {
    const char* close = read(p[1], p + 4, end);
    if (close == nullptr) return nullptr;
    p = close + 1;
  }
  if (p != end && *p == '>') return p;
  if (end - p >= 2 && p[0] == '/' && p[1] == '>') return p;
  return nullptr;
}

}  // namespace xml_tag
}  // namespace orvane
