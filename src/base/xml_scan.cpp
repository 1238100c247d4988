// The XML scanner's loop: finds each '<', tells element tags from comments, CDATA and
// declarations, and reports starts and ends; every look-ahead stops at the NUL.
#include "base/xml_scan.h"

#include <cstring>
#include <string_view>

#include "base/xml_tag.h"

namespace orvane {
namespace {

using xml_tag::IsNameChar;
using xml_tag::IsSpace;

enum class Outcome { GO_ON, STOP, MALFORMED };

// One scan over [text, end), where *end is the terminating NUL. Every look-ahead is
// bounded by `end`, so an unterminated construct is found at the NUL, never beyond it.
class Scanner {
 public:
  Scanner(const char* text, void* context, XmlCallback callback, void* user, XmlTagReader reader)
      : p_(text), end_(text + std::strlen(text)), slot_(context), callback_(callback), user_(user), reader_(reader) {}

  std::int32_t Run() {
    for (;;) {
      // Tags usually follow each other directly; the search is for the text between.
      if (p_ == end_ || *p_ != '<') {
        const void* open = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        if (open == nullptr) return 0;
        p_ = static_cast<const char*>(open);
      }
      const char* construct = p_;
      switch (Markup()) {
        case Outcome::GO_ON: break;
        case Outcome::STOP: return -1;
        case Outcome::MALFORMED: callback_(XML_EVENT_ERROR, construct, 0, &slot_, user_); return -1;
      }
    }
  }

 private:
  bool At(const char* p, std::string_view prefix) const {
    return static_cast<std::size_t>(end_ - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
  }

  // Moves past the first `terminator` at or after `from`.
  Outcome SkipPast(const char* from, std::string_view terminator) {
    const std::string_view rest(from, static_cast<std::size_t>(end_ - from));
    const std::size_t found = rest.find(terminator);
    if (found == std::string_view::npos) return Outcome::MALFORMED;
    p_ = from + found + terminator.size();
    return Outcome::GO_ON;
  }

  Outcome Report(std::uint32_t event, const char* data, std::size_t length) {
    return callback_(event, data, length, &slot_, user_) == -1 ? Outcome::STOP : Outcome::GO_ON;
  }

  Outcome Markup() {
    // Element tags by far outnumber the rest: one look at the second character sends them on.
    const char second = p_ + 1 != end_ ? p_[1] : '\0';
    if (second != '!' && second != '?' && second != '/') return StartTag();
    if (At(p_, "<!--")) return SkipPast(p_ + 4, "-->");
    if (At(p_, "<![CDATA[")) return SkipPast(p_ + 9, "]]>");
    if (At(p_, "<?")) return SkipPast(p_ + 2, "?>");
    if (At(p_, "<!")) return Declaration();
    if (At(p_, "</")) return EndTag();
    return StartTag();
  }

  // <!DOCTYPE ...> and the like: ends at the first '>' outside quotes and outside an
  // internal subset in brackets; comments inside the subset are skipped whole.
  Outcome Declaration() {
    char quote = 0;
    std::size_t depth = 0;
    for (const char* q = p_ + 2; q != end_; ++q) {
      const char c = *q;
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '<' && depth > 0 && At(q, "<!--")) {
        if (SkipPast(q + 4, "-->") == Outcome::MALFORMED) return Outcome::MALFORMED;
        q = p_ - 1;
      } else if (c == '>' && depth == 0) {
        p_ = q + 1;
        return Outcome::GO_ON;
      }
    }
    return Outcome::MALFORMED;
  }

  Outcome EndTag() {
    const char* name = p_ + 2;
    const char* q = name;
    while (q != end_ && IsNameChar(*q)) ++q;
    const std::size_t nameLength = static_cast<std::size_t>(q - name);
    while (q != end_ && IsSpace(*q)) ++q;
    if (nameLength == 0 || q == end_ || *q != '>') return Outcome::MALFORMED;
    p_ = q + 1;
    return Report(XML_EVENT_END, name, nameLength);
  }

  Outcome StartTag() {
    const char* name = p_ + 1;
    const char* q = name;
    while (q != end_ && IsNameChar(*q)) ++q;
    const std::size_t nameLength = static_cast<std::size_t>(q - name);
    if (nameLength == 0 || q == end_ || !(IsSpace(*q) || *q == '/' || *q == '>')) {
      return Outcome::MALFORMED;
    }
    if (reader_ != nullptr) {
      if (const char* tagEnd = reader_(name, nameLength, q, end_, user_)) {
        p_ = tagEnd + (*tagEnd == '/' ? 2 : 1);
        return Outcome::GO_ON;
      }
    }
    xml_tag::TagAttribute attribute;
    xml_tag::Step step;
    while ((step = xml_tag::NextAttribute(q, end_, attribute)) == xml_tag::Step::ATTRIBUTE) {
    }
    if (step == xml_tag::Step::EXHAUSTED || step == xml_tag::Step::MALFORMED) return Outcome::MALFORMED;
    const bool selfClosing = step == xml_tag::Step::SELF_CLOSE;
    p_ = q + (selfClosing ? 2 : 1);
    if (Report(XML_EVENT_START, name, static_cast<std::size_t>(q - name)) == Outcome::STOP) {
      return Outcome::STOP;
    }
    return selfClosing ? Report(XML_EVENT_END, name, nameLength) : Outcome::GO_ON;
  }

  const char* p_;
  const char* const end_;
  void* slot_;
  const XmlCallback callback_;
  void* const user_;
  const XmlTagReader reader_;
};

}  // namespace

std::int32_t XmlScan(const char* text, void* context, XmlCallback callback, void* user, XmlTagReader reader) {
  if (text == nullptr || callback == nullptr) return 0;
  return Scanner(text, context, callback, user, reader).Run();
}

}  // namespace orvane
