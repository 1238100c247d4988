// Stepping through a tag's attributes one name="value" pair at a time, including
// unquoted and value-less forms.
#include "base/xml_tag.h"

#include <cstring>

namespace orvane {
namespace xml_tag {
namespace {

void SkipSpace(const char*& p, const char* end) {
  while (p != end && IsClass(*p, SPACE_CLASS)) ++p;
}

// Requires p != end, as it looks one character ahead.
bool AtSelfClose(const char* p, const char* end) { return p + 1 != end && p[0] == '/' && p[1] == '>'; }

}  // namespace

Step NextAttributeOfAnyForm(const char*& cursor, const char* end, TagAttribute& attribute) {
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

  // Clears the previous attribute, so one without '=' has a null value.
  attribute = TagAttribute();
  attribute.name = p;
  while (p != end && !EndsAttributeName(*p)) ++p;
  // The length is zero only when the text starts with '=', which is consumed below, so each
  // attribute read moves the cursor forward.
  attribute.nameLength = static_cast<std::size_t>(p - attribute.name);

  const char* afterName = p;
  SkipSpace(p, end);
  // In a b="1" this returns a with a null value, and the next call reads b.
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
  // A '/' ends the value only before '>': a=x/y> gives x/y. For a=> the value is empty but not
  // null.
  attribute.value = p;
  while (p != end && !IsSpace(*p) && *p != '>' && *p != '<' && !AtSelfClose(p, end)) ++p;
  attribute.valueLength = static_cast<std::size_t>(p - attribute.value);
  cursor = p;
  return Step::ATTRIBUTE;
}

}  // namespace xml_tag
}  // namespace orvane
