/*
 * Runs the XML scanner over small inputs and compares the events it reports with expected lists.
 * Recorder owns the buffer, passes itself through the user pointer and turns each callback into an
 * Event. Some tests scan the same input again with a tag reader that takes tags itself, and both
 * runs must give the same events. Broken input must give a single error event at a known offset
 * and the result -1, which is also the result when a callback stops the scan. The last tests use
 * callbacks of their own for return values and the context slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/xml_scan.h"
#include "base/xml_tag.h"

namespace orvane {
namespace {

// For a start, the text is the tag as written from its name on, without the brackets or a closing
// slash. For an end it is the bare element name, and for an error it is empty.
struct Event {
  std::uint32_t code;
  std::string text;
  bool operator==(const Event& o) const { return code == o.code && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.code << ":\"" << e.text << '"'; }

Event Start(const char* tag) { return {XML_EVENT_START, tag}; }
Event End(const char* name) { return {XML_EVENT_END, name}; }
// Empty text, because Recorder drops the data of an error event and keeps its offset instead.
const Event ERROR_EVENT{XML_EVENT_ERROR, ""};

// Runs the scanner over a heap copy that ends exactly at its NUL, so that under the
// address sanitizer any read past the terminator is caught.
class Recorder {
 public:
  // Returns what XmlScan returns. Each call begins a new event list, so a Recorder can scan
  // several times, but errorOffset, contextSeen and taken carry over from one call to the next.
  std::int32_t Scan(const std::string& xml, std::size_t stopAfter = SIZE_MAX, XmlTagReader reader = nullptr) {
    buffer_.reset(new char[xml.size() + 1]);
    std::memcpy(buffer_.get(), xml.c_str(), xml.size() + 1);
    size_ = xml.size();
    stopAfter_ = stopAfter;
    events.clear();
    return XmlScan(buffer_.get(), &contextTarget_, &Recorder::Callback, this, reader);
  }

  std::vector<Event> events;
  // Stays SIZE_MAX until an error is reported.
  std::size_t errorOffset = SIZE_MAX;
  // Turns false at the first callback whose slot does not hold the context passed in, and stays
  // false.
  bool contextSeen = true;
  std::size_t taken = 0;  // tags a tag reader took

 private:
  // The scanner takes a plain function pointer, so this is static and gets its Recorder back from
  // `user`.
  static std::int32_t Callback(std::uint32_t code, const char* data, std::size_t length, void** slot, void* user) {
    auto* self = static_cast<Recorder*>(user);
    self->contextSeen = self->contextSeen && slot != nullptr && *slot == &self->contextTarget_;
    // Event text must lie inside the scanned buffer: the scanner reports pieces of its input, not
    // copies.
    EXPECT_GE(data, self->buffer_.get());
    EXPECT_LE(data + length, self->buffer_.get() + self->size_);
    if (code == XML_EVENT_ERROR) {
      // For an error, the data pointer marks where the broken construct starts.
      self->errorOffset = static_cast<std::size_t>(data - self->buffer_.get());
      self->events.push_back({code, ""});
      return -1;
    }
    self->events.push_back({code, std::string(data, length)});
    // The event that reaches the limit is still recorded, and only then is the scan stopped. With
    // the default SIZE_MAX the limit is out of reach.
    return self->events.size() >= self->stopAfter_ ? -1 : 0;
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t stopAfter_ = SIZE_MAX;
  // Only its address is used, as a context value that can be recognised.
  int contextTarget_ = 0;
};

using Events = std::vector<Event>;

// Takes every tag whose attributes all have the usual form, each value up to its quote,
// and records the events that the scanner then leaves out.
const char* TakeUsualForm(const char* name, std::size_t nameLength, const char* cursor, const char* end, void* user) {
  // For each value the lambda looks for the closing double quote, so a '>' or '/' within the value
  // is stepped over.
  const char* tagEnd = xml_tag::WalkPlainAttributes(cursor, end, [](char, const char* value, const char* valueEnd) {
    return xml_tag::FindShort(value, valueEnd, '"');
  });
  // Null leaves the tag to the scanner. Nothing has been recorded yet, so the tag does not show up
  // twice.
  if (tagEnd == nullptr) return nullptr;
  auto* recorder = static_cast<Recorder*>(user);
  recorder->events.push_back({XML_EVENT_START, std::string(name, static_cast<std::size_t>(tagEnd - name))});
  // No callback comes for a tag taken here, so a self-closing one needs its end event added as
  // well.
  if (*tagEnd == '/') recorder->events.push_back({XML_EVENT_END, std::string(name, nameLength)});
  ++recorder->taken;
  return tagEnd;
}

// A reader that takes tags of the usual form ends each where the scanner would, and the
// scanner reports every tag it leaves as before.
TEST(XmlScan, ATagReaderTakesTagsWhereTheScannerWouldEndThem) {
  // Left to the scanner are the tags with single quotes, a tab before s, two spaces before n, or a
  // stray slash before x. The last tag meets a '<' outside quotes, which ends both scans with an
  // error.
  const std::string xml =
      "<c><d h=\"x\" n=\".\"><f n=\"a>b\" o=\"0\" s=\"1\"/><f n='a' s=\"2\"/>"
      "<f n=\"q\"\ts=\"3\"></f><f  n=\"=\"/><f/><g a=\"/\" b=\"\"></g></d></c><f n=\"x\" /x><f n=\"y\" <";
  Recorder plain;
  const std::int32_t plainResult = plain.Scan(xml);
  Recorder taking;
  EXPECT_EQ(taking.Scan(xml, SIZE_MAX, &TakeUsualForm), plainResult);
  EXPECT_EQ(taking.events, plain.events);
  EXPECT_EQ(taking.errorOffset, plain.errorOffset);
  EXPECT_EQ(plain.events.back(), ERROR_EVENT);
  EXPECT_EQ(taking.taken, 5u);  // <c>, <d ...>, <f n="a>b" .../>, <f/>, <g ...>
}

TEST(XmlScan, ReportsNestedAndSelfClosingElements) {
  Recorder r;
  // The instruction on the first line gives no event. `</d >` ends as plain "d", while the space
  // before "/>" in the last f stays in its start text.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<d n=\".\" h=\"C:\\h\">\n"
      "  <d n=\"a\">\n"
      "    <f n=\"x\" o=\"0\" s=\"10\"/>\n"
      "    <d n=\"b\"/>\n"
      "  </d >\n"
      "  <f n='y' s='2' />\n"
      "</d>\n";
  EXPECT_EQ(r.Scan(xml), 0);
  EXPECT_EQ(r.events, (Events{
                          Start("d n=\".\" h=\"C:\\h\""),
                          Start("d n=\"a\""),
                          Start("f n=\"x\" o=\"0\" s=\"10\""),
                          End("f"),
                          Start("d n=\"b\""),
                          End("d"),
                          End("d"),
                          Start("f n='y' s='2' "),
                          End("f"),
                          End("d"),
                      }));
  EXPECT_TRUE(r.contextSeen);
}

TEST(XmlScan, TagTextKeepsWhitespaceAsWritten) {
  Recorder r;
  EXPECT_EQ(r.Scan("<d\tn=\"a\"\r\n  h = 'b' ><e/><g></g>"), 0);
  EXPECT_EQ(r.events, (Events{Start("d\tn=\"a\"\r\n  h = 'b' "), Start("e"), End("e"), Start("g"), End("g")}));
}

TEST(XmlScan, GreaterThanInsideQuotesDoesNotEndTheTag) {
  Recorder r;
  // Only the kind of quote that opened a value closes it, so the apostrophe in t="'>" opens
  // nothing. The x element is never closed and the result is still 0: open elements at the end are
  // no error.
  EXPECT_EQ(r.Scan("<f n=\"a>b\" m='/>' t=\"'>\"/><x q='\"'>"), 0);
  EXPECT_EQ(r.events, (Events{Start("f n=\"a>b\" m='/>' t=\"'>\""), End("f"), Start("x q='\"'")}));
}

// The one-letter form ` n="..."` and every shape next to it end the tag at the same
// place: markup inside a quoted value never ends it, outside one it does.
TEST(XmlScan, EveryAttributeShapeEndsTheTagWhereItsQuotesAllow) {
  struct ShapeCase {
    const char* xml;
    Events events;
  };
  // A quote counts only as the start of a value, after '='. In `<a n"=">"/>` the first quote is
  // part of the name, so the '>' lies inside the value opened by the second. In `<a n=>x"/>` no
  // value is open at the first '>', so the tag ends there and the rest is text.
  const ShapeCase cases[] = {
      {"<a n=\">\"/>", {Start("a n=\">\""), End("a")}},
      {"<a n=\"\"/>", {Start("a n=\"\""), End("a")}},
      {"<a n=\"/>\" s=\"1\">", {Start("a n=\"/>\" s=\"1\"")}},
      {"<a n=\">\"o=\">\"/>", {Start("a n=\">\"o=\">\""), End("a")}},
      {"<a  n=\">\"/>", {Start("a  n=\">\""), End("a")}},
      {"<a n =\">\"/>", {Start("a n =\">\""), End("a")}},
      {"<a n= \">\"/>", {Start("a n= \">\""), End("a")}},
      {"<a n='>'/>", {Start("a n='>'"), End("a")}},
      {"<a n=>x\"/>", {Start("a n=")}},
      {"<a =\">\"/>", {Start("a =\">\""), End("a")}},
      {"<a \"=\">\"/>", {Start("a \"=\">\""), End("a")}},
      {"<a n\"=\">\"/>", {Start("a n\"=\">\""), End("a")}},
      {"<a /=\">\"/>", {Start("a /=\">\""), End("a")}},
      {"<a nn=\">\" n=\"'\"/>", {Start("a nn=\">\" n=\"'\""), End("a")}},
      {"<a\tn=\">\"/>", {Start("a\tn=\">\""), End("a")}},
      {"<a n=\"<\"/>", {Start("a n=\"<\""), End("a")}},
      {"<a n=\"x\" <b/>", {ERROR_EVENT}},
      {"<a n=\"x", {ERROR_EVENT}},
      {"<a s=\"1\" n=\"x/>", {ERROR_EVENT}},
  };
  for (const ShapeCase& c : cases) {
    Recorder r;
    r.Scan(c.xml);
    EXPECT_EQ(r.events, c.events) << c.xml;
    // A tag reader that walks the usual form itself ends every tag at the same place.
    Recorder taking;
    taking.Scan(c.xml, SIZE_MAX, &TakeUsualForm);
    EXPECT_EQ(taking.events, c.events) << c.xml;
  }
}

TEST(XmlScan, SkipsTextCommentsInstructionsDeclarationsAndCdata) {
  Recorder r;
  // In the declaration, neither the quoted "<a>" nor the "] >" inside the comment ends it. A
  // comment ends only at "-->" and CDATA only at "]]>", so "- >" and "]] >" are still content.
  const std::string xml =
      "<!DOCTYPE r [ <!ENTITY e \"<a>\"> <!-- ] > --> ]>"
      "<r>text > with <!-- <a> -- - > --> more"
      "<?pi <b> ?>"
      "<![CDATA[ <c> ]] > ]]>"
      "<!-- -->"
      "<s/>"
      "</r>tail";
  EXPECT_EQ(r.Scan(xml), 0);
  EXPECT_EQ(r.events, (Events{Start("r"), Start("s"), End("s"), End("r")}));
}

TEST(XmlScan, EmptyAndTextOnlyInputs) {
  Recorder r;
  EXPECT_EQ(r.Scan(""), 0);
  // A '>' outside a tag is ordinary text.
  EXPECT_EQ(r.Scan("just text > and more"), 0);
  EXPECT_TRUE(r.events.empty());
}

TEST(XmlScan, NamesMayHoldPunctuationAndUtf8) {
  Recorder r;
  // The bytes of a UTF-8 letter count as name characters and are reported undecoded.
  EXPECT_EQ(r.Scan("<a:b-c_d.1 x='1'></a:b-c_d.1><\xC3\xA9/>"), 0);
  EXPECT_EQ(r.events, (Events{Start("a:b-c_d.1 x='1'"), End("a:b-c_d.1"), Start("\xC3\xA9"), End("\xC3\xA9")}));
}

TEST(XmlScan, AttributesWithoutQuotesOrValues) {
  Recorder r;
  // A slash right before '>' closes the element even after an unquoted value, so a gets an end
  // event. In `/x/ >` a space follows the slash, and in `x/y` a letter does, so e and g are plain
  // starts and keep their slashes.
  EXPECT_EQ(r.Scan("<a b=1 c d=x/><e f=/x/ ><g h=x/y>"), 0);
  EXPECT_EQ(r.events, (Events{Start("a b=1 c d=x"), End("a"), Start("e f=/x/ "), Start("g h=x/y")}));
}

struct MalformedCase {
  const char* label;
  const char* xml;
  std::size_t eventsBefore;  // events reported before the error
  std::size_t errorOffset;   // where the broken construct starts
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class XmlScanMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(XmlScanMalformed, ReportsOneErrorAndStops) {
  const MalformedCase& c = GetParam();
  Recorder r;
  EXPECT_EQ(r.Scan(c.xml), -1) << c.label;
  // Has to stop the test on failure, since the next check reads the last event.
  ASSERT_EQ(r.events.size(), c.eventsBefore + 1) << c.label;
  EXPECT_EQ(r.events.back(), ERROR_EVENT) << c.label;
  EXPECT_EQ(r.errorOffset, c.errorOffset) << c.label;
}

// The offset is that of the '<' that opens the broken construct, not of the place where the input
// runs out. In `<a/><!-- x --` the start and end of a come first, which makes two events, and the
// comment begins at offset 4.
INSTANTIATE_TEST_SUITE_P(Table, XmlScanMalformed,
                         ::testing::Values(MalformedCase{"unterminated tag", "<a><b x=\"1\"", 1, 3},
                                           MalformedCase{"unterminated tag after name", "<a", 0, 0},
                                           MalformedCase{"unterminated quote", "<a x=\"1>", 0, 0},
                                           MalformedCase{"unterminated single quote", "<r><a x='1>", 1, 3},
                                           MalformedCase{"unterminated comment", "<a/><!-- x --", 2, 4},
                                           MalformedCase{"comment opener only", "<!--", 0, 0},
                                           MalformedCase{"unterminated cdata", "<![CDATA[ x ]]", 0, 0},
                                           MalformedCase{"unterminated instruction", "<?xml ?", 0, 0},
                                           MalformedCase{"unterminated declaration", "<!DOCTYPE r [ ]", 0, 0},
                                           MalformedCase{"declaration quote open", "<!DOCTYPE r \">", 0, 0},
                                           MalformedCase{"lone '<' at end", "<a>x<", 1, 4},
                                           MalformedCase{"'<' then space", "< a>", 0, 0},
                                           MalformedCase{"'<' then '>'", "<>", 0, 0},
                                           MalformedCase{"'<' then quote", "<\"a\">", 0, 0},
                                           MalformedCase{"bad character after name", "<a\"b\">", 0, 0},
                                           MalformedCase{"'<' inside a tag", "<a b='1' <c/>", 0, 0},
                                           MalformedCase{"end tag without name", "<a></>", 1, 3},
                                           MalformedCase{"end tag at end", "<a></", 1, 3},
                                           MalformedCase{"end tag unterminated", "<a></a", 1, 3},
                                           MalformedCase{"end tag with attribute", "<a></a x>", 1, 3}));

TEST(XmlScan, CallbackStopEndsTheScan) {
  Recorder r;
  const std::string xml = "<a><b/><c/></a>";
  EXPECT_EQ(r.Scan(xml, 1), -1);
  EXPECT_EQ(r.events, (Events{Start("a")}));
  // Stopping at a self-closing start suppresses its end event.
  EXPECT_EQ(r.Scan(xml, 2), -1);
  EXPECT_EQ(r.events, (Events{Start("a"), Start("b")}));
  EXPECT_EQ(r.Scan(xml, 3), -1);
  EXPECT_EQ(r.events, (Events{Start("a"), Start("b"), End("b")}));
  // The sixth event is the last one in the input. Stopping there still gives -1, although nothing
  // was left to scan.
  EXPECT_EQ(r.Scan(xml, 6), -1);
  EXPECT_EQ(r.events.size(), 6u);
}

// Counts its calls and returns 1, a value other than -1 that must not stop the scan.
std::int32_t OnlyMinusOneStops(std::uint32_t, const char*, std::size_t, void**, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

TEST(XmlScan, OtherCallbackResultsGoOn) {
  int calls = 0;
  // The context may be null. Two self-closing tags make a start and an end each, hence four calls.
  EXPECT_EQ(XmlScan("<a/><b/>", nullptr, &OnlyMinusOneStops, &calls), 0);
  EXPECT_EQ(calls, 4);
}

// Notes what the slot holds, then puts another pointer in it for the next call to see.
std::int32_t ReplacesContext(std::uint32_t, const char*, std::size_t, void** slot, void* user) {
  auto* seen = static_cast<std::vector<void*>*>(user);
  seen->push_back(*slot);
  *slot = seen;
  return 0;
}

TEST(XmlScan, ContextSlotIsOneSlotForTheWholeScan) {
  std::vector<void*> seen;
  int context = 0;
  EXPECT_EQ(XmlScan("<a></a>", &context, &ReplacesContext, &seen), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], &context);
  // The second event sees the pointer stored during the first, so the slot is not set back to the
  // context between events.
  EXPECT_EQ(seen[1], &seen);
}

TEST(XmlScan, LongInputIsScannedInOnePass) {
  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i) xml += "<f n=\"x\" s=\"1\"/><!-- c --><d n=\"y\"></d>";
  xml += "</r>";
  Recorder r;
  EXPECT_EQ(r.Scan(xml), 0);
  // Start and end of r, then four events a round: start and end of f and of d. The comments add
  // none.
  EXPECT_EQ(r.events.size(), 2u + 20000u * 4u);
}

}  // namespace
}  // namespace orvane
