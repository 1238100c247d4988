/*
 * Checks the replacement of XML references in UTF-16 text, done in place. The five named entities
 * and decimal or hexadecimal character numbers are replaced; whatever is unknown, unfinished or
 * out of range stays as written. A table compares text before and after, and separate tests cover
 * the start index and long input.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "base/xml_unescape.h"

namespace orvane {
namespace {

struct UnescapeCase {
  std::u16string in;
  std::u16string out;
};

// Goes through UTF-8 because the stream takes char text.
void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << Utf16ToUtf8(c.in); }

class XmlUnescapeTable : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(XmlUnescapeTable, ReplacesKnownReferences) {
  // A copy, since the function edits its argument and the parameter is const.
  std::u16string text = GetParam().in;
  XmlUnescape(text);
  EXPECT_EQ(text, GetParam().out);
}

// 55295 is 0xD7FF, the last value below the surrogates, and is replaced; 55296 is 0xD800 and
// stays. 1114112 is 0x110000, one past the highest code point. The twenty nines do not fit in 64
// bits, so a number must be refused for its size and not wrap round into the valid range.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlUnescapeTable,
    ::testing::Values(UnescapeCase{u"a &amp; b", u"a & b"}, UnescapeCase{u"&lt;&gt;&quot;&apos;", u"<>\"'"},
                      UnescapeCase{u"&#65;&#065;&#0000066;", u"AAB"},
                      UnescapeCase{u"&#x41;&#x6a;&#x6A;&#x20AC;", u"Ajj\u20AC"},
                      UnescapeCase{u"&#128512;&#x1F600;&#x10FFFF;", u"\U0001F600\U0001F600\U0010FFFF"},
                      UnescapeCase{u"&#xFFFF;&#55295;", u"\uFFFF\uD7FF"},
                      // Not replaced: left exactly as written.
                      UnescapeCase{u"&#0;&#x0;&#x000;", u"&#0;&#x0;&#x000;"},
                      UnescapeCase{u"&#xD800;&#xDFFF;&#55296;", u"&#xD800;&#xDFFF;&#55296;"},
                      UnescapeCase{u"&#x110000;&#1114112;", u"&#x110000;&#1114112;"},
                      UnescapeCase{u"&#99999999999999999999;&#xFFFFFFFFF41;",
                                   u"&#99999999999999999999;&#xFFFFFFFFF41;"},
                      UnescapeCase{u"&#;&#x;&#X41;&#x4G;&#4a;", u"&#;&#x;&#X41;&#x4G;&#4a;"},
                      UnescapeCase{u"&nbsp;&AMP;&Amp;&am;&;&", u"&nbsp;&AMP;&Amp;&am;&;&"},
                      UnescapeCase{u"&amp &lt &#65 &#x41", u"&amp &lt &#65 &#x41"}, UnescapeCase{u"&#65", u"&#65"},
                      // The scan goes on right after an '&' it could not use.
                      UnescapeCase{u"&&amp;&#&#65;&x&lt;", u"&&&#A&x<"},
                      // One pass: what a replacement produces is not read again.
                      UnescapeCase{u"&amp;lt;&amp;#65;&amp;amp;", u"&lt;&#65;&amp;"},
                      UnescapeCase{u"\u00E9&amp;\U0001F600", u"\u00E9&\U0001F600"}, UnescapeCase{u"", u""},
                      UnescapeCase{u"no references", u"no references"}));

TEST(XmlUnescape, StartsAtTheGivenIndex) {
  std::u16string text = u"a&amp;b\\c&amp;d";
  // Index 7 is the backslash, so the reference at index 1 stays and the one at index 9 is
  // replaced.
  XmlUnescape(text, 7);
  EXPECT_EQ(text, u"a&amp;b\\c&d");
  XmlUnescape(text, 0);
  EXPECT_EQ(text, u"a&b\\c&d");
}

TEST(XmlUnescape, IndexAtOrPastTheEndChangesNothing) {
  std::u16string text = u"&amp;";
  XmlUnescape(text, text.size());
  XmlUnescape(text, 1000);
  EXPECT_EQ(text, u"&amp;");
  // A reference that begins before `from` is not touched, even if it ends after it.
  XmlUnescape(text, 1);
  EXPECT_EQ(text, u"&amp;");
}

TEST(XmlUnescape, LongTextIsHandledInOnePass) {
  std::u16string text;
  std::u16string expected;
  // Each round shrinks from 19 units to 8. Moving the whole tail at every replacement would make
  // the time grow with the square of the length.
  for (int i = 0; i < 200000; ++i) {
    text += u"&amp;x&#x1F600;&bad";
    expected += u"&x\U0001F600&bad";
  }
  XmlUnescape(text);
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace orvane
