#include "base/xml_tag.h"

#include <cstring>

namespace orvane {
namespace xml_tag {
namespace {

// Character classes by byte: one load per character of a tag.
enum : unsigned char { SPACE = 1, ENDS_NAME = 2 };
struct TagCharacters {
  unsigned char kind[256];
  constexpr TagCharacters() : kind() {
    for (int c = 0; c < 256; ++c) {
      const bool space = IsSpace(static_cast<char>(c));
      kind[c] = static_cast<unsigned char>((space ? SPACE : 0) |
                                           (space || c == '=' || c == '/' || c == '>' || c == '<' ? ENDS_NAME : 0));
    }
  }
};
constexpr TagCharacters TAG_CHARACTERS;

bool Is(char c, unsigned char kind) { return (TAG_CHARACTERS.kind[static_cast<unsigned char>(c)] & kind) != 0; }

void SkipSpace(const char*& p, const char* end) {
  while (p != end && Is(*p, SPACE)) ++p;
}

bool EndsAttributeName(char c) { return Is(c, ENDS_NAME); }

bool AtSelfClose(const char* p, const char* end) { return p + 1 != end && p[0] == '/' && p[1] == '>'; }

// The usual form, a space and a one-letter name before ="value": read at once, with
// the same outcome as the general path below.
bool NextShortAttribute(const char*& cursor, const char* end, TagAttribute& attribute, Step& step) {
  const char* p = cursor;
  if (end - p < 4 || p[0] != ' ' || EndsAttributeName(p[1]) || p[2] != '=' || p[3] != '"') return false;
  const char* close = FindShort(p + 4, end, '"');
  if (close == nullptr) {
    cursor = end;
    step = Step::MALFORMED;
    return true;
  }
  attribute.name = p + 1;
  attribute.nameLength = 1;
  attribute.value = p + 4;
  attribute.valueLength = static_cast<std::size_t>(close - (p + 4));
  cursor = close + 1;
  step = Step::ATTRIBUTE;
  return true;
}

}  // namespace

Step NextAttribute(const char*& cursor, const char* end, TagAttribute& attribute) {
  Step step;
  if (NextShortAttribute(cursor, end, attribute, step)) return step;
  const char* p = cursor;
  for (;;) {
    SkipSpace(p, end);
    if (p == end) break;
    if (*p == '/' && !AtSelfClose(p, end)) {
      ++p;
      continue;
    }
    break;
  }
  cursor = p;
  if (p == end) return Step::EXHAUSTED;
  if (*p == '>') return Step::CLOSE;
  if (*p == '/') return Step::SELF_CLOSE;
  if (*p == '<') return Step::MALFORMED;

  attribute = TagAttribute();
  attribute.name = p;
  while (p != end && !EndsAttributeName(*p)) ++p;
  attribute.nameLength = static_cast<std::size_t>(p - attribute.name);

  const char* afterName = p;
  SkipSpace(p, end);
  if (p == end || *p != '=') {
    // An attribute without a value; what follows is read as the next attribute.
    cursor = afterName;
    return Step::ATTRIBUTE;
  }
  ++p;
  SkipSpace(p, end);
  if (p != end && (*p == '"' || *p == '\'')) {
    const char quote = *p++;
    const char* close = FindShort(p, end, quote);
    if (close == nullptr) {
      cursor = end;
      return Step::MALFORMED;
    }
    attribute.value = p;
    attribute.valueLength = static_cast<std::size_t>(close - p);
    cursor = close + 1;
    return Step::ATTRIBUTE;
  }
  attribute.value = p;
  while (p != end && !IsSpace(*p) && *p != '>' && *p != '<' && !AtSelfClose(p, end)) ++p;
  attribute.valueLength = static_cast<std::size_t>(p - attribute.value);
  cursor = p;
  return Step::ATTRIBUTE;
}

}  // namespace xml_tag
}  // namespace orvane
