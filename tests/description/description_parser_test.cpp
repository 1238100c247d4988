#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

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

// A piece is held against those kept before it in the text, not against one refused
// already, and names the first it overlaps; the entry is the one a parse without a
// report builds.
TEST(ParseReport, EachOverlapIsHeldAgainstThePiecesKeptBeforeIt) {
  using V = ParseReport::Verdict;
  const struct {
    const char* what;
    std::string body;
    std::vector<V> verdicts;
    std::vector<std::u16string> overlaps;
  } cases[] = {
      {"a later piece past a refused one",
       Piece("a", 0, 16) + Piece("b", 8, 16) + Piece("c", 20, 10),
       {V::KEPT, V::OVERLAP, V::KEPT},
       {u"", u"a", u""}},
      {"the first in the text is kept", Piece("b", 16, 16) + Piece("a", 0, 20), {V::KEPT, V::OVERLAP}, {u"", u"b"}},
      {"the lowest of several is named",
       Piece("a", 30, 10) + Piece("b", 10, 10) + Piece("c", 0, 50),
       {V::KEPT, V::KEPT, V::OVERLAP},
       {u"", u"", u"b"}},
      {"touching is no overlap", Piece("b", 16, 16) + Piece("a", 0, 16), {V::KEPT, V::KEPT}, {u"", u""}},
      {"refused names take no place", Piece("..", 0, 16) + Piece("a", 0, 16), {V::UNSAFE_NAME, V::KEPT}, {u"", u""}},
  };
  for (const auto& c : cases) {
    const std::string xml = InRoot(c.body);
    auto entry = MakeEmptyEntry();
    ParseReport report;
    ParseDescription(*entry, xml.c_str(), &report);
    std::vector<V> verdicts;
    std::vector<std::u16string> overlaps;
    for (const ParseReport::Piece& piece : report.pieces) {
      verdicts.push_back(piece.verdict);
      overlaps.push_back(piece.overlaps);
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.what;
    EXPECT_EQ(overlaps, c.overlaps) << c.what;
    auto plain = ParseText(xml);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(entry->describedLength, plain->describedLength) << c.what;
    EXPECT_EQ(Pieces(*entry), Pieces(*plain)) << c.what;
  }
}

}  // namespace
}  // namespace orvane
