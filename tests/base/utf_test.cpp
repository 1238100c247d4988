/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions and the widening of ASCII. A
 * table pairs raw bytes with the UTF-16 units they must become, and one parameterised test runs
 * every row. The other tests call the functions directly for appending, lone surrogates and a
 * round trip over the code points. Broken input does not fail a conversion: the bad part turns
 * into U+FFFD and the text after it is still converted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace orvane {
namespace {

struct Utf8Case {
  const char* label;
  std::string bytes;
  std::u16string units;
};

// Test failures show the label, since the bytes themselves may be broken UTF-8 or hold a NUL.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, Converts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.label;
}

// U+FFFD as one UTF-16 unit. The number of R in a row of the table matters as much as its place.
const char16_t R = 0xFFFD;

// A sequence that is valid as far as it goes but cut short gives one R: E2 82 at the end is one. A
// byte that cannot follow its lead is not taken with it: after E0 an 80 is not allowed, so E0 80
// 80 gives three. Strings with a NUL pass their length, as the plain constructor would stop there,
// and "\xFF" stands apart from "b" because b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToUtf16Test,
                         ::testing::Values(Utf8Case{"ascii", "ab/c", u"ab/c"},
                                           Utf8Case{"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                                           Utf8Case{"two bytes", "\xC3\xA9", u"\u00E9"},
                                           Utf8Case{"lowest two bytes", "\xC2\x80", u"\u0080"},
                                           Utf8Case{"three bytes", "\xE2\x82\xAC", u"\u20AC"},
                                           Utf8Case{"last below surrogates", "\xED\x9F\xBF", u"\uD7FF"},
                                           Utf8Case{"four bytes become a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                                           Utf8Case{"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                                           Utf8Case{"overlong nul", "\xC0\x80", {R, R}},
                                           Utf8Case{"overlong C1", "\xC1\xBF", {R, R}},
                                           Utf8Case{"overlong three bytes", "\xE0\x80\x80", {R, R, R}},
                                           Utf8Case{"overlong four bytes", "\xF0\x80\x80\x80", {R, R, R, R}},
                                           Utf8Case{"high surrogate", "\xED\xA0\x80", {R, R, R}},
                                           Utf8Case{"low surrogate", "\xED\xBF\xBF", {R, R, R}},
                                           Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
                                           Utf8Case{"F5 lead", "\xF5\x80\x80\x80", {R, R, R, R}},
                                           Utf8Case{"FF byte",
                                                    "a\xFF"
                                                    "b",
                                                    {u'a', R, u'b'}},
                                           Utf8Case{"stray continuation",
                                                    "a\x80"
                                                    "b",
                                                    {u'a', R, u'b'}},
                                           Utf8Case{"truncated two bytes at end", "a\xC3", {u'a', R}},
                                           Utf8Case{"truncated three bytes at end", "a\xE2\x82", {u'a', R}},
                                           Utf8Case{"truncated four bytes at end", "\xF0\x9F\x98", {R}},
                                           Utf8Case{"truncated then ascii",
                                                    "\xE2\x82"
                                                    "b",
                                                    {R, u'b'}},
                                           Utf8Case{"truncated then valid lead", "\xE2\xC3\xA9", {R, u'\u00E9'}},
                                           Utf8Case{"nul breaks a sequence", std::string("\xC3\0", 2), {R, u'\0'}}));

TEST(Utf8ToUtf16, AppendKeepsWhatIsThere) {
  std::u16string path = u"a\\";
  AppendUtf8(path, "b\xC3\xA9", 3);
  EXPECT_EQ(path, u"a\\b\u00E9");
  // A null pointer is accepted with length 0 and leaves the text as it was.
  AppendUtf8(path, nullptr, 0);
  EXPECT_EQ(path, u"a\\b\u00E9");
}

TEST(Utf16ToUtf8, ConvertsValidText) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u20AC\U0001F600\U0010FFFF"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\0y", 3)), std::string("x\0y", 3));
}

TEST(Utf16ToUtf8, LoneSurrogatesBecomeReplacement) {
  // U+FFFD written in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800}), r);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'a'}), r + "a");
  // The unit after an unpaired high surrogate is not used up with it: the b must still come out.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xD83D, u'b'}), "a" + r + "b");
  // Two high surrogates: the first is alone, the second pairs with the low one.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, 0xD83D, 0xDE00}), r + "\xF0\x9F\x98\x80");
}

TEST(Utf16ToUtf8, RoundTripsEveryCodePoint) {
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are no characters of their own and would come back as U+FFFD, so the comparison
    // would fail.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper bits give 0x3D, so D83D, and its low ten bits
      // 0x200, so DE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

TEST(AsciiToUtf16, WidensAscii) {
  EXPECT_EQ(AsciiToUtf16("0x1F z"), u"0x1F z");
  EXPECT_EQ(AsciiToUtf16(""), u"");
  // A byte outside ASCII is replaced, not widened to U+00C3.
  EXPECT_EQ(AsciiToUtf16("a\xC3"), (std::u16string{u'a', R}));
}

}  // namespace
}  // namespace orvane
