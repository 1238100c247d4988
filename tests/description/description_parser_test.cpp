#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/xml_tag.h"
#include "description/description_attributes.h"
#include "description/description_parser.h"
#include "description_fixture.h"
#include "support/temp_folder.h"

namespace orvane {
namespace {

using test::Narrow;
using test::ParseText;
using test::Pieces;
using test::PieceView;

// A first level with an h folder around `body`.
std::string InRoot(const std::string& body) { return "<d h=\"C:\\h\">" + body + "</d>"; }

std::string Piece(const char* name, std::uint64_t start, std::uint64_t size, const std::string& more = "") {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "o=\"%llx\" s=\"%llx\"", static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(size));
  return std::string("<f n=\"") + name + "\" " + numbers + more + "/>";
}

std::uint64_t LengthOf(const std::string& xml) {
  auto entry = ParseText(xml);
  EXPECT_NE(entry, nullptr);
  if (!entry) return ~std::uint64_t(0);
  if (entry->describedLength == 0) {
    EXPECT_TRUE(entry->pieces.empty()) << xml;
  }
  return entry->describedLength;
}

TEST(ParseDescription, ReadsTheFoldersOfTheFirstLevel) {
  auto entry = ParseText("<d h=\"C:\\store\\h\" p=\"D:\\p&amp;q\">" + Piece("a", 0, 0x10) + "</d>");
  EXPECT_EQ(Narrow(entry->h), "C:\\store\\h");
  EXPECT_EQ(Narrow(entry->p), "D:\\p&q");
  EXPECT_EQ(entry->describedLength, 0x10u);

  for (const char* p : {"", " p=\"\""}) {
    entry = ParseText(std::string("<d h=\"C:\\a&amp;b\"") + p + ">" + Piece("a", 0, 1) + "</d>");
    EXPECT_EQ(Narrow(entry->h), "C:\\a&b");
    EXPECT_EQ(entry->p, entry->h);
  }
  // h and p of later levels are not read.
  entry = ParseText(InRoot("<d n=\"x\" h=\"E:\\other\" p=\"F:\\other\">" + Piece("a", 0, 1) + "</d>"));
  EXPECT_EQ(Narrow(entry->h), "C:\\h");
  EXPECT_EQ(Narrow(entry->p), "C:\\h");
}

TEST(ParseDescription, BuildsFolderPathsFromNestedLevels) {
  const std::string xml =
      "<d h=\"C:\\h\" n=\".\">"
      "<d n=\"a\"><d n=\"b\">" +
      Piece("1", 0, 10) + "</d>" + Piece("2", 10, 10) + "</d>" + "<d n=\"c\"/>" + Piece("3", 20, 10) +
      "<d n=\"e&amp;f\">" + Piece("4&amp;5", 30, 10) + "</d>" + "</d>";
  auto entry = ParseText(xml);
  const std::vector<PieceView> expected = {
      {0, 10, u"a\\b\\1"}, {10, 10, u"a\\2"}, {20, 10, u"3"}, {30, 10, u"e&f\\4&5"}};
  EXPECT_EQ(Pieces(*entry), expected);
  EXPECT_EQ(entry->describedLength, 40u);

  entry = ParseText("<d h=\"C:\\h\" n=\"top\"><d n=\"a\">" + Piece("1", 0, 1) + "</d></d>");
  EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 1, u"top\\a\\1"}}));
  entry = ParseText("<d h=\"C:\\h\">" + Piece("1", 0, 1) + "</d>");
  EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 1, u"1"}}));
}

TEST(ParseDescription, ALevelWithoutAttributesOnlyClosesTheInnermostOne) {
  // "<d>" opens nothing, but its end closes "a".
  auto entry = ParseText(InRoot("<d n=\"a\"><d></d>" + Piece("1", 0, 1) + "</d>"));
  EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 1, u"1"}}));
  // A name followed by a tab or a line break is not the element.
  entry = ParseText(InRoot("<d\tn=\"a\">" + Piece("1", 0, 1) + "<f\nn=\"2\" o=\"1\" s=\"1\"/></d>"));
  EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 1, u"1"}}));
}

TEST(ParseDescription, ALaterLevelWithoutANameEndsTheScan) {
  for (const char* level : {"<d o=\"1\">", "<d n=\"\">", "<d q=' n=\"x'>"}) {
    auto entry = ParseText(InRoot(Piece("1", 0, 10) + level + Piece("2", 10, 10) + "</d>"));
    EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 10, u"1"}})) << level;
    EXPECT_EQ(entry->describedLength, 10u);
  }
}

TEST(ParseDescription, AFirstLevelWithoutHEndsTheScan) {
  EXPECT_EQ(LengthOf("<d p=\"C:\\p\">" + Piece("1", 0, 10) + "</d>"), 0u);
  EXPECT_EQ(LengthOf("<d h=\"\">" + Piece("1", 0, 10) + "</d>"), 0u);
  // Pieces before any level would sit at the root of nothing.
  EXPECT_EQ(LengthOf(Piece("1", 0, 10) + "<d n=\"x\"/>"), 0u);
}

TEST(ParseDescription, AcceptsOnlyPiecesThatCoverTheContentOnce) {
  const std::string first = Piece("a", 0, 0x100000), second = Piece("b", 0x100000, 0x2000);
  EXPECT_EQ(LengthOf(InRoot(first + second)), 0x102000u);
  EXPECT_EQ(LengthOf(InRoot(second + first)), 0x102000u);
  EXPECT_EQ(LengthOf(InRoot(first + second + Piece("c", 0x80000, 0x10))), 0u);  // overlap
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0x10, 0x10))), 0u);                      // not from 0
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + Piece("b", 20, 10))), 0u);      // gap
  EXPECT_EQ(LengthOf(InRoot("")), 0u);
  EXPECT_EQ(LengthOf("<x/>"), 0u);
}

// Pieces are mapped in ascending start whatever their order in the text; each keeps
// the folder it was listed in.
TEST(ParseDescription, MapsPiecesListedInAnyOrderInAscendingStart) {
  auto entry = ParseText(InRoot("<d n=\"x\">" + Piece("c", 30, 10) + Piece("a", 0, 10) + "</d>" + Piece("b", 10, 20)));
  ASSERT_EQ(entry->describedLength, 40u);
  EXPECT_EQ(test::Pieces(*entry), (std::vector<test::PieceView>{{0, 10, u"x\\a"}, {10, 20, u"b"}, {30, 10, u"x\\c"}}));
  EXPECT_EQ(FindPiece(*entry, 35)->name, u"c");
  // An overlap is found whichever of the two comes first.
  EXPECT_EQ(LengthOf(InRoot(Piece("c", 30, 10) + Piece("a", 0, 10) + Piece("b", 10, 21))), 0u);
  EXPECT_EQ(LengthOf(InRoot(Piece("b", 10, 21) + Piece("a", 0, 10) + Piece("c", 30, 10))), 0u);
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + Piece("b", 10, 20) + Piece("a2", 0, 10))), 0u);  // same range twice
}

TEST(ParseDescription, APieceOfSizeZeroIsIgnored) {
  auto entry = ParseText(InRoot(Piece("a", 0, 10) + Piece("z", 0x100, 0) + "<f n=\"y\"/>"));
  EXPECT_EQ(entry->describedLength, 10u);
  EXPECT_EQ(entry->pieces.size(), 1u);
}

TEST(ParseDescription, ADroppedPieceFailsTheContentEvenWhenAGapCancelsIt) {
  // (5, 10) overlaps and is dropped; its size makes up for the hole from 10 to 20.
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + Piece("b", 5, 10) + Piece("c", 20, 5))), 0u);
  // An unusable name at the end would otherwise just leave a shorter content.
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + Piece("..", 10, 10))), 0u);
  // So does a piece without a name.
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + "<f o=\"a\" s=\"1\"/>")), 0u);
}

TEST(ParseDescription, RefusesRangesPast2To63) {
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 0x8000000000000000ULL))), 0x8000000000000000ULL);
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 0x8000000000000000ULL) + Piece("b", 0x8000000000000000ULL, 1))), 0u);
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 0xFFFFFFFFFFFFFFFFULL))), 0u);
  EXPECT_EQ(LengthOf(InRoot(Piece("a", 0xFFFFFFFFFFFFFFF0ULL, 0x20) + Piece("b", 0, 0x10))), 0u);
}

TEST(ParseDescription, MalformedMarkupEndsTheScanAsAFault) {
  const std::string complete = InRoot(Piece("a", 0, 10));
  EXPECT_EQ(LengthOf("<d h=\"C:\\h\">" + Piece("a", 0, 10)), 10u);  // cut at a tag boundary
  EXPECT_EQ(LengthOf("<d h=\"C:\\h\">" + Piece("a", 0, 10) + "<f n=\"b"), 0u);
  EXPECT_EQ(LengthOf(complete + "<"), 0u);
  EXPECT_EQ(LengthOf(complete + "<!-- open"), 0u);
}

TEST(ParseDescription, KeepsTheValuesOfAPiece) {
  auto entry = ParseText(InRoot(Piece("a", 0, 10, " t=\"5F5E1000\" a=\"A1\" x=\"-1\" m=\"AAABABEiM0Q=\"")));
  ASSERT_EQ(entry->pieces.size(), 1u);
  const PieceRecord& piece = *entry->pieces.begin();
  EXPECT_EQ(piece.time, 0x5F5E1000u);
  EXPECT_EQ(piece.attributes, 0xA1u);
  EXPECT_EQ(piece.x, 0xFFFFFFFFu);
  EXPECT_EQ(piece.blob, std::string("\x00\x00\x01\x00\x11\x22\x33\x44", 8));

  entry = ParseText(InRoot(Piece("a", 0, 10)));
  EXPECT_EQ(entry->pieces.begin()->attributes, DEFAULT_PIECE_ATTRIBUTES);
  EXPECT_EQ(entry->pieces.begin()->time, 0u);
  EXPECT_TRUE(entry->pieces.begin()->blob.empty());
}

// Names are kept together in shared blocks: every piece must still read back its own
// name, across many blocks, past escapes and multi-byte characters, next to names that
// were refused, with one name longer than any block, and after its entry is gone.
TEST(ParseDescription, EveryPieceKeepsItsOwnName) {
  struct Name {
    std::string xml;
    std::u16string parsed;
  };
  std::vector<Name> names;
  for (int i = 0; i < 6000; ++i) {
    std::string stem(static_cast<std::size_t>(1 + i % 37), static_cast<char>('a' + i % 26));
    std::u16string wide(stem.begin(), stem.end());
    const std::string number = std::to_string(i);
    stem += number;
    wide += std::u16string(number.begin(), number.end());
    if (i % 5 == 1) {
      stem += "&amp;&#x4E2D;";
      wide += u"&\u4E2D";
    }
    if (i % 7 == 2) {
      stem += "\xC3\xA9";
      wide += u"\u00E9";
    }
    names.push_back({stem, wide});
  }
  names[3000] = {std::string(70000, 'L'), std::u16string(70000, u'L')};
  std::string body, withRefused;
  for (std::size_t i = 0; i < names.size(); ++i) {
    body += Piece(names[i].xml.c_str(), i, 1);
    if (i % 3 == 0) withRefused += Piece(i % 2 ? "con" : "a:b&amp;", 1000000 + i, 1);
    withRefused += Piece(names[i].xml.c_str(), i, 1);
  }

  PieceRecord kept;
  {
    auto entry = ParseText(InRoot(body));
    ASSERT_EQ(entry->pieces.size(), names.size());
    std::size_t i = 0;
    for (const PieceRecord& piece : entry->pieces) EXPECT_EQ(piece.name.Copy(), names[i++].parsed) << i;
    kept = *std::next(entry->pieces.begin(), 4321);
  }
  EXPECT_EQ(kept.name.Copy(), names[4321].parsed);

  auto entry = MakeEmptyEntry();
  ParseReport report;
  const std::string xml = InRoot(withRefused);
  ParseDescription(*entry, xml.c_str(), &report);
  std::size_t i = 0;
  for (const ParseReport::Piece& piece : report.pieces) {
    if (piece.start >= 1000000) {
      EXPECT_EQ(piece.verdict, ParseReport::UNSAFE_NAME);
      EXPECT_TRUE(piece.path == u"con" || piece.path == u"a:b&") << Narrow(piece.path);
      continue;
    }
    ASSERT_LT(i, names.size());
    EXPECT_EQ(piece.path, names[i++].parsed) << i;
  }
  EXPECT_EQ(i, names.size());
}

TEST(ParseDescription, KeepsABlockOnlyWhenItPassesItsCheck) {
  struct BlockCase {
    const char* base64;
    std::size_t kept;
  };
  const BlockCase cases[] = {
      {"AAABABEiM0Q=", 8},       // 00 00 01 00 and four bytes
      {"AAABABEiMw==", 0},       // 00 00 01 00 and only three
      {"AQAAAA==", 0},           // 01 00 00 00
      {"AAAAAA==", 4},           // no records announced
      {"AAACAAECAwQFBgcI", 12},  // two announced, eight bytes behind
      {"AAA", 0},                // shorter than four characters
      {"", 0},
  };
  for (const BlockCase& c : cases) {
    auto entry = ParseText(InRoot(Piece("a", 0, 10, std::string(" m=\"") + c.base64 + "\"")));
    ASSERT_EQ(entry->pieces.size(), 1u);
    EXPECT_EQ(entry->pieces.begin()->blob.size(), c.kept) << c.base64;
  }
  EXPECT_TRUE(PassesBlockCheck(reinterpret_cast<const std::uint8_t*>("\0\0\1\0abcd"), 8));
  EXPECT_FALSE(PassesBlockCheck(reinterpret_cast<const std::uint8_t*>("\0\0\1\0abc"), 7));
}

TEST(ParseDescription, RefusesUnusableNamesAfterUnescaping) {
  // Each as a file name (the piece is dropped) and as a folder level (the scan ends there).
  const char* const names[] = {"..",   "&#46;&#46;", ".",       "a&#92;b", "a\\b",  "a/b",          "a&#47;b",
                               "c:",   "a&#58;b",    "con.txt", "NUL",     "lpt1 ", "com1&#46;log", "end.",
                               "end ", "end&#32;",   "tab&#9;", "&#x7F;",  ""};
  for (const char* name : names) {
    EXPECT_EQ(LengthOf(InRoot(Piece("a", 0, 10) + Piece(name, 10, 10))), 0u) << "file " << name;
    auto entry = ParseText(InRoot(Piece("a", 0, 10) + "<d n=\"" + name + "\">" + Piece("b", 10, 10) + "</d>"));
    EXPECT_EQ(Pieces(*entry), (std::vector<PieceView>{{0, 10, u"a"}})) << "folder " << name;
  }
  // The top level may be ".", also written as an entity; any other unusable name ends the scan.
  EXPECT_EQ(LengthOf("<d h=\"C:\\h\" n=\"&#46;\">" + Piece("a", 0, 10) + "</d>"), 10u);
  EXPECT_EQ(LengthOf("<d h=\"C:\\h\" n=\"..\">" + Piece("a", 0, 10) + "</d>"), 0u);
}

TEST(ParseDescription, RefusesContentFoldersWithControlCharacters) {
  EXPECT_EQ(LengthOf("<d h=\"C:\\a&#1;b\">" + Piece("a", 0, 10) + "</d>"), 0u);
  EXPECT_EQ(LengthOf("<d h=\"C:\\a\" p=\"C:\\p&#10;\">" + Piece("a", 0, 10) + "</d>"), 0u);
  EXPECT_EQ(LengthOf("<d h=\"C:\\a\" p=\"C:\\p\">" + Piece("a", 0, 10) + "</d>"), 10u);
}

TEST(ParseDescription, AFolderPathPast32767UnitsEndsTheScan) {
  const std::string name(1000, 'n');
  std::string xml = "<d h=\"C:\\h\">" + Piece("top", 0, 10);
  int levels = 0;
  // 32 levels make 32 * 1000 + 31 units; the 33rd passes the limit.
  for (; levels < 32; ++levels) xml += "<d n=\"" + name + "\">";
  xml += Piece("deep", 10, 10);
  xml += "<d n=\"" + name + "\">" + Piece("deeper", 20, 10) + "</d>";
  for (; levels > 0; --levels) xml += "</d>";
  xml += "</d>";
  auto entry = ParseText(xml);
  ASSERT_EQ(entry->pieces.size(), 2u);
  EXPECT_EQ(entry->describedLength, 20u);
  EXPECT_EQ(std::next(entry->pieces.begin())->folder.size(), 32u * 1000u + 31u);
}

TEST(ParseDescription, ATextWithoutElementsOrNullGivesAnUnusableEntry) {
  EXPECT_EQ(LengthOf(""), 0u);
  EXPECT_EQ(LengthOf("plain words"), 0u);
  ContentEntry entry;
  ParseDescription(entry, nullptr);
  EXPECT_EQ(entry.describedLength, 0u);
}

TEST(ParseDescription, ParsingAgainResetsTheEntry) {
  auto entry = ParseText(InRoot(Piece("a", 0, 10)));
  ParseDescription(*entry, "<d h=\"E:\\x\"></d>");
  EXPECT_EQ(Narrow(entry->h), "E:\\x");
  EXPECT_TRUE(entry->pieces.empty());
  EXPECT_EQ(entry->describedLength, 0u);
}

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

namespace orvane {
namespace {

struct ReportCase {
  const char* what;
  std::string xml;
  std::vector<ParseReport::Verdict> verdicts;
  const char* stop;  // substring of the stop reason, or "" for a full scan
};

// Tools explain a refused description from the report; each fault must show there.
TEST(ParseReport, NamesWhatMadeADescriptionUnusable) {
  using V = ParseReport::Verdict;
  const ReportCase cases[] = {
      {"clean", InRoot(Piece("a", 0, 16) + Piece("b", 16, 16)), {V::KEPT, V::KEPT}, ""},
      {"overlap", InRoot(Piece("a", 0, 16) + Piece("b", 8, 16)), {V::KEPT, V::OVERLAP}, ""},
      {"unsafe name", InRoot(Piece("..", 0, 16)), {V::UNSAFE_NAME}, ""},
      {"no name", InRoot("<f s=\"10\" o=\"0\"/>"), {V::UNSAFE_NAME}, ""},
      {"huge", InRoot(Piece("a", 0x7FFFFFFFFFFFFFF0ull, 0x100)), {V::TOO_LARGE}, ""},
      {"no h", "<d n=\"x\">" + Piece("a", 0, 16) + "</d>", {}, "no h folder"},
      {"unnamed level", InRoot("<d o=\"1\">" + Piece("a", 0, 16) + "</d>"), {}, "no name"},
      {"unsafe level", InRoot("<d n=\"..\">" + Piece("a", 0, 16) + "</d>"), {}, "unsafe name"},
  };
  for (const ReportCase& c : cases) {
    auto entry = MakeEmptyEntry();
    ParseReport report;
    ParseDescription(*entry, c.xml.c_str(), &report);
    std::vector<ParseReport::Verdict> verdicts;
    for (const auto& piece : report.pieces) verdicts.push_back(piece.verdict);
    EXPECT_EQ(verdicts, c.verdicts) << c.what;
    EXPECT_NE(report.stop.find(c.stop), std::string::npos) << c.what << ": " << report.stop;
    EXPECT_EQ(report.stop.empty(), *c.stop == 0) << c.what;
  }
}

TEST(ParseReport, AnOverlapNamesThePieceAlreadyThereAndFolderPathsAreKept) {
  auto entry = MakeEmptyEntry();
  ParseReport report;
  std::string xml = InRoot("<d n=\"x\">" + Piece("a", 0, 16) + "</d>" + Piece("b", 4, 4));
  ParseDescription(*entry, xml.c_str(), &report);
  ASSERT_EQ(report.pieces.size(), 2u);
  EXPECT_EQ(report.pieces[0].path, u"x\\a");
  EXPECT_EQ(report.pieces[1].path, u"b");
  EXPECT_EQ(report.pieces[1].overlaps, u"x\\a");
  EXPECT_EQ(entry->describedLength, 0u);  // a report changes nothing about the verdict
}

}  // namespace
}  // namespace orvane
