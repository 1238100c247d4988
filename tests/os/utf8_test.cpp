// The codec under both treatments of bytes that form no character: the same sequences
// are valid, and a broken one becomes one U+FFFD or its bytes as Latin-1.
#include <gtest/gtest.h>

#include <string>

#include "os/utf8.h"
#ifndef _WIN32
#include "os/posix/paths.h"
#endif

namespace orvane {
namespace {

struct Case {
  const char* label;
  std::string bytes;
  std::u16string replaced;
  std::u16string latin1;
};

std::u16string Decode(const std::string& bytes, Utf8Invalid invalid) {
  std::u16string out;
  AppendUtf8AsUtf16(out, bytes.data(), bytes.size(), invalid);
  return out;
}

TEST(Utf8Codec, BrokenSequencesUnderBothTreatments) {
  const Case cases[] = {
      {"valid text", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600", u"a\u00E9\u20AC\U0001F600"},
      {"stray continuation", "\x80x", u"\uFFFDx", u"\u0080x"},
      {"lead without its trail", "\xE9x", u"\uFFFDx", u"\u00E9x"},
      {"two of three bytes", "\xE2\x82x", u"\uFFFDx", u"\u00E2\u0082x"},
      {"overlong", "\xC0\x80", u"\uFFFD\uFFFD", u"\u00C0\u0080"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\u00ED\u00A0\u0080"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\u00F4\u0090\u0080\u0080"},
      {"cut at the end", "ab\xF0\x9F\x98", u"ab\uFFFD", u"ab\u00F0\u009F\u0098"},
      {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, Utf8Invalid::REPLACE), c.replaced) << c.label;
    EXPECT_EQ(Decode(c.bytes, Utf8Invalid::LATIN1), c.latin1) << c.label;
  }
}

TEST(Utf8Codec, AppendsToWhatIsThere) {
  std::u16string out = u"x";
  AppendUtf8AsUtf16(out, "\xC3\xA9", 2, Utf8Invalid::LATIN1);
  AppendUtf8AsUtf16(out, nullptr, 0, Utf8Invalid::REPLACE);
  EXPECT_EQ(out, u"x\u00E9");
  std::string bytes = "y";
  const std::u16string units = {0xD83D, 0xDE00, 0xDC00};
  AppendUtf16AsUtf8(bytes, units.data(), units.size());
  EXPECT_EQ(bytes, "y\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

#ifndef _WIN32
// The module's paths on POSIX: '\' between levels becomes '/', the text ends at its first
// NUL, and whatever is not ASCII is UTF-8, wherever in the path it starts.
TEST(NativePath, LevelsEndAndCharacters) {
  const struct {
    std::u16string path;
    std::string native;
  } cases[] = {
      {u"\\tmp\\h\\a.bin", "/tmp/h/a.bin"},
      {std::u16string(u"\\tmp\\a.bin\0\\rest", 16), "/tmp/a.bin"},
      {u"\\tmp\\caf\u00e9\\b.bin", "/tmp/caf\xc3\xa9/b.bin"},
      {u"\u65e5\\x", "\xe6\x97\xa5/x"},
      {u"\\d\\\U0001F600.bin", "/d/\xf0\x9f\x98\x80.bin"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    std::string native = "left over";
    ASSERT_EQ(0u, posix::NativePath(c.path, &native));
    EXPECT_EQ(c.native, native);
  }
}
#endif

}  // namespace
}  // namespace orvane
