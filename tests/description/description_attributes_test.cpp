// The piece tag's attribute reader (description/description_attributes.h): the
// scanner of a tag's attributes, the one-walk piece tag reader against the scanner's two
// walks, and the hexadecimal number reader.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/xml_tag.h"
#include "description/description_attributes.h"

namespace orvane {
namespace {

// The attribute scanner directly, on the tag text after the element letter. The
// result points into `tag`.
ScannedAttributes Scan(const std::string& tag, bool all = true) { return ScanAttributes(tag.data(), tag.size(), all); }

TEST(ScanAttributes, ReadsNumbersOnlyWhenTheQuoteClosesThemDirectly) {
  struct NumberCase {
    const char* value;
    std::uint64_t o;
    std::uint32_t a;
  };
  const NumberCase cases[] = {
      {"400", 0x400, 0x400 & PIECE_ATTRIBUTE_MASK},
      {"0x400", 0x400, 0x400 & PIECE_ATTRIBUTE_MASK},
      {"0X1f", 0x1F, 0x1F},
      {" 400", 0x400, 0x400 & PIECE_ATTRIBUTE_MASK},
      {"\t\n400", 0x400, 0x400 & PIECE_ATTRIBUTE_MASK},
      {"A1", 0xA1, 0xA1},
      {"400 ", 0, 0x20},
      {"2x", 0, 0x20},
      {"", 0, 0},
      {" ", 0, 0x20},
      {"0x", 0, 0x20},
      {"+A1", 0xA1, 0xA1},
      {"-1", 0xFFFFFFFFFFFFFFFFULL, 0x800031FF},
      {"-0x10", 0xFFFFFFFFFFFFFFF0ULL, 0xFFFFFFF0u & PIECE_ATTRIBUTE_MASK},
      {"FFFFFFFF", 0xFFFFFFFF, 0x800031FF},
      {"100000000", 0x100000000ULL, 0x800031FF},  // too large for 32 bits: the largest value
      {"FFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL, 0x800031FF},
      {"-", 0, 0x20},
      {"g", 0, 0x20},
  };
  for (const NumberCase& c : cases) {
    const ScannedAttributes found = Scan(std::string(" o=\"") + c.value + "\" a=\"" + c.value + "\"");
    EXPECT_EQ(found.o, c.o) << '"' << c.value << '"';
    EXPECT_EQ(found.a, c.a) << '"' << c.value << '"';
  }
}

TEST(ScanAttributes, SeesAnAttributeOnlyAfterASpaceAndBeforeAQuote) {
  const std::string tabbed = " n=\"a\"\ts=\"10\"";
  ScannedAttributes found = Scan(tabbed);
  EXPECT_EQ(found.s, 0u);  // a tab does not separate
  EXPECT_EQ(std::string(found.name, found.nameLength), "a");
  found = Scan(" nn=\"zz\" so=\"5\" s=5 s='6'");
  EXPECT_EQ(found.nameLength, 0u);
  EXPECT_EQ(found.s, 0u);
  // An '=' inside another attribute's value counts, so names are single letters throughout.
  found = Scan(" q='x s=\"10\"' n=\"a\"");
  EXPECT_EQ(found.s, 0x10u);
  // A later value replaces an earlier one, also by falling back.
  found = Scan(" s=\"10\" s=\"20\" a=\"1\" a=\"z\"");
  EXPECT_EQ(found.s, 0x20u);
  EXPECT_EQ(found.a, DEFAULT_PIECE_ATTRIBUTES);
  // Which numbers fell back is kept, as the last value of each letter left it, so a
  // report can name a value that is no number instead of what its default caused.
  EXPECT_EQ(found.unread, UNREAD_A);
  EXPECT_EQ(Scan(" o=\"4000g\" s=\"10\" t=\"\" x=\"1 \"").unread, UNREAD_O | UNREAD_X);
  EXPECT_EQ(Scan(" o=\"zz\" o=\"10\" s=\"-\"").unread, UNREAD_S);
  EXPECT_EQ(Scan(" x=\"q\"", false).unread, 0) << "a folder's x is not read";
}

TEST(ScanAttributes, ANameWithoutAClosingQuoteEndsTheElement) {
  // No double quote follows the second name, so the one found before is discarded too.
  const ScannedAttributes found = Scan(" n=\"ok\" s=\"10\" q=' n=\"cut'");
  EXPECT_EQ(found.nameLength, 0u);
  EXPECT_EQ(found.s, 0x10u);  // values before it stay
  const std::string tag = " n=\"a=b\" s=\"1\"";
  const ScannedAttributes named = Scan(tag);
  EXPECT_EQ(std::string(named.name, named.nameLength), "a=b");
  EXPECT_EQ(named.s, 1u);
}

TEST(ScanAttributes, ReadsXAndMOnlyForPieces) {
  const std::string tag = " m=\" s=&quot;9&quot;\" x=\"5\" n=\"a\"";
  ScannedAttributes piece = Scan(tag, true);
  EXPECT_EQ(piece.x, 5u);
  EXPECT_EQ(std::string(piece.m, piece.mLength), " s=&quot;9&quot;");
  const ScannedAttributes folder = Scan(tag, false);
  EXPECT_EQ(folder.x, 0u);
  EXPECT_EQ(folder.m, nullptr);
  EXPECT_EQ(std::string(folder.name, folder.nameLength), "a");
  // An "m" without a closing quote is skipped.
  piece = Scan(" s=\"3\" q=' m=\"x'");
  EXPECT_EQ(piece.m, nullptr);
  EXPECT_EQ(piece.s, 3u);
}

// As many digits as the width holds are read exactly; more only overflow when they
// are not leading zeros.
TEST(ScanAttributes, ReadsNumbersOfTheFullWidthAndLeadingZeros) {
  EXPECT_EQ(Scan(" o=\"FFFFFFFFFFFFFFFF\"").o, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(Scan(" o=\"fedcba9876543210\"").o, 0xFEDCBA9876543210ull);
  EXPECT_EQ(Scan(" o=\"00000000000000000000001f\"").o, 0x1Full);
  EXPECT_EQ(Scan(" t=\"FFFFFFFF\"").t, 0xFFFFFFFFu);
  EXPECT_EQ(Scan(" t=\"0000000012345678\"").t, 0x12345678u);
  EXPECT_EQ(Scan(" t=\"123456789\"").t, 0xFFFFFFFFu);
  EXPECT_EQ(Scan(" s=\"0\"").s, 0u);
}

// Numbers are read several digits at a time when the value allows; whatever the
// digits, case, length and what follows them, a field gets what the general
// conversion gives when the closing quote follows, and its default otherwise.
TEST(ScanAttributes, ReadsEveryDigitRunAsTheGeneralConversionDoes) {
  const char digits[] = "0123456789abcdefABCDEF";
  const char* const after[] = {"\"", "\"", "g\"", " \"", "\xC3\xA9\"", "/\"", ":\"", "`\"", "@\"", "G\""};
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    std::string value(random() % 19, '0');
    for (char& c : value) c = digits[random() % (sizeof digits - 1)];
    if (random() % 8 == 0 && !value.empty()) value[random() % value.size()] = "G`@/:g\xB0"[random() % 7];
    value += after[random() % (sizeof after / sizeof *after)];
    const std::string tag = " o=\"" + value + " t=\"" + value + " x=\"" + value;
    const char* stop = nullptr;
    const char* end = value.data() + value.size();
    const std::uint64_t wide = ReadHexNumber(value.data(), end, 64, &stop);
    const bool closedWide = *stop == '"';
    const std::uint64_t narrow = ReadHexNumber(value.data(), end, 32, &stop);
    const bool closedNarrow = *stop == '"';
    const ScannedAttributes found = Scan(tag);
    ASSERT_EQ(found.o, closedWide ? wide : 0u) << value;
    ASSERT_EQ(found.t, closedNarrow ? narrow : 0u) << value;
    ASSERT_EQ(found.x, closedNarrow ? narrow : 0u) << value;
  }
}

// What the scanner and the attribute reader make of a piece tag in two walks: where the
// tag ends (null when the scanner finds no end) and its attributes.
struct TwoWalks {
  const char* tagEnd = nullptr;
  ScannedAttributes found;
};
TwoWalks ReadInTwoWalks(const char* cursor, const char* end) {
  TwoWalks result;
  const char* q = cursor;
  xml_tag::TagAttribute attribute;
  xml_tag::Step step;
  while ((step = xml_tag::NextAttribute(q, end, attribute)) == xml_tag::Step::ATTRIBUTE) {
  }
  if (step != xml_tag::Step::CLOSE && step != xml_tag::Step::SELF_CLOSE) return result;
  result.tagEnd = q;
  result.found = ScanAttributes(cursor, static_cast<std::size_t>(q - cursor), true);
  return result;
}

void ExpectSameAttributes(const ScannedAttributes& a, const ScannedAttributes& b, const std::string& tag) {
  EXPECT_EQ(a.name, b.name) << tag;
  EXPECT_EQ(a.nameLength, b.nameLength) << tag;
  EXPECT_EQ(a.o, b.o) << tag;
  EXPECT_EQ(a.s, b.s) << tag;
  EXPECT_EQ(a.t, b.t) << tag;
  EXPECT_EQ(a.a, b.a) << tag;
  EXPECT_EQ(a.x, b.x) << tag;
  EXPECT_EQ(a.m, b.m) << tag;
  EXPECT_EQ(a.mLength, b.mLength) << tag;
  EXPECT_EQ(a.unread, b.unread) << tag;
}

// Reads `tag` (the text after the element letter, up to and past the tag's end) in one
// walk and in two; the one walk either leaves the tag or agrees with the two exactly.
bool ReadsAsTwoWalks(const std::string& tag) {
  const char* const cursor = tag.c_str();
  const char* const end = cursor + tag.size();
  ScannedAttributes found;
  const char* tagEnd = ReadPieceTag(cursor, end, &found);
  if (tagEnd == nullptr) return false;
  const TwoWalks two = ReadInTwoWalks(cursor, end);
  EXPECT_EQ(tagEnd, two.tagEnd) << tag;
  ExpectSameAttributes(found, two.found, tag);
  return true;
}

// The piece tags a one-walk reader could read differently from the two walks: values
// that the attribute reader searches for an '=', numbers it does not take, quotes and
// separators of other forms. Each is either read alike or left to the two walks.
TEST(ReadPieceTag, ReadsATagInOneWalkAsTheScannerAndTheAttributeReaderDo) {
  struct TagCase {
    const char* tag;
    bool oneWalk;  // read in one walk, not left to the two
  };
  const TagCase cases[] = {
      {" n=\"a.bin\" o=\"c3500000\" s=\"10000\" t=\"5f5e1000\" a=\"20\"/>", true},
      {" n=\"a\" s=\"10\">", true},
      {" n=\"a>b\" s=\"1\" m=\"AAAA\" x=\"7\"/>", true},
      {" n=\"a=b\" s=\"1\"/>", true},      // a name's '=' is never searched
      {" o=\"\" s=\"1\" a=\"\"/>", true},  // an empty number is 0
      {" o=\"0x10\" s=\" +1f\" t=\"-1\" a=\"FFFFFFFFF\"/>", true},
      {" o=\"10 \" s=\"1\" a=\"2x\" t=\"g\"/>", true},  // not taken: the defaults
      {" s=\"10\" s=\"20\" a=\"1\" a=\"z\"/>", true},   // later ones replace, also by falling back
      {" q=\"x\" s=\"1\"/>", true},
      {" n=\"a\" s=\"00000000000000000000001\"/>", true},
      {" q=\"x s=\" n=\"b\"/>", false},  // the '=' in q's value counts
      {" a=\"1=\" s=\"5\"/>", false},
      {" o=\"1 s=\" n=\"b\"/>", false},
      {" n=\"a\"\ts=\"10\"/>", false},
      {" n='a' s=\"10\"/>", false},
      {"  n=\"a\"/>", false},
      {" n =\"a\"/>", false},
      {" nn=\"a\" s=\"1\"/>", false},
      {" n=\"a\" / s=\"1\"/>", false},
      {" n=\"a\" s=1/>", false},
      {" n=\"a\" s=\"1", false},
      {" n=\"a\" <g/>", false},
      {" n=\"a\"", false},
  };
  for (const TagCase& c : cases) EXPECT_EQ(ReadsAsTwoWalks(c.tag), c.oneWalk) << c.tag;
}

// Random tags built from the fragments that decide a tag's reading.
TEST(ReadPieceTag, AgreesWithTheTwoWalksOnRandomTags) {
  const char* const letters[] = {"n", "o", "s", "t", "a", "x", "m", "q", "nn", "\"", "="};
  const char* const values[] = {"",
                                "0",
                                "1f",
                                "c3500000",
                                "FFFFFFFFFFFFFFFF",
                                "123456789",
                                "00000000000000000001",
                                "0x10",
                                "0x",
                                " 5",
                                "-1",
                                "+a",
                                "x",
                                "a=b",
                                " s=",
                                "1=",
                                "a>b",
                                "/>",
                                "&amp;",
                                "'",
                                "\t",
                                "AAAA"};
  const char* const quotes[] = {"\"", "\"", "\"", "'"};
  const char* const before[] = {" ", " ", " ", " ", "\t", "  ", ""};
  const char* const ends[] = {"/>", ">", "/>", " />", "/", "", " >", "<"};
  std::mt19937 random(17);
  int oneWalk = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string tag;
    for (unsigned count = static_cast<unsigned>(random() % 6); count > 0; --count) {
      const char* quote = quotes[random() % 4];
      tag += before[random() % (sizeof before / sizeof *before)];
      tag += letters[random() % (sizeof letters / sizeof *letters)];
      tag += "=";
      tag += quote;
      tag += values[random() % (sizeof values / sizeof *values)];
      if (random() % 2) tag += values[random() % (sizeof values / sizeof *values)];
      if (random() % 16) tag += quote;
    }
    tag += ends[random() % (sizeof ends / sizeof *ends)];
    if (random() % 4 == 0) tag += " s=\"9\"/>";
    if (ReadsAsTwoWalks(tag)) ++oneWalk;
    if (HasFailure()) return;
  }
  EXPECT_GT(oneWalk, 2000);  // the one walk was taken often enough to be tested
}

TEST(ReadHexNumber, StopsWhereTheDigitsEnd) {
  const std::string text = "  -0x1fZ";
  const char* stop = nullptr;
  EXPECT_EQ(ReadHexNumber(text.data(), text.data() + text.size(), 32, &stop), 0xFFFFFFE1u);
  EXPECT_EQ(stop, text.data() + 7);
  const std::string none = "  zz";
  EXPECT_EQ(ReadHexNumber(none.data(), none.data() + none.size(), 64, &stop), 0u);
  EXPECT_EQ(stop, none.data());
  // Bounded by the end given, not by a terminator.
  const std::string digits = "12345";
  EXPECT_EQ(ReadHexNumber(digits.data(), digits.data() + 2, 64, &stop), 0x12u);
  EXPECT_EQ(stop, digits.data() + 2);
}

}  // namespace
}  // namespace orvane
