/*
 * Tests which names from a description may become file or folder names, and which text may serve
 * as a content folder. IsUsablePathComponent is pinned by a table of names, then acts as the
 * reference for CheckPlainName, which works on raw bytes and may decline to answer. Fixed names
 * and random ones go through the same comparison.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "description/piece_name_rules.h"

namespace orvane {
namespace {

struct NameCase {
  std::u16string name;
  bool usable;
};

// A device name counts up to the first dot, less trailing blanks, so "nul .txt" is refused while
// "com0" and "com10" pass. The "nul\0x" case needs its explicit length of 5: the literal would
// otherwise end at the null and test only "nul".
TEST(IsUsablePathComponent, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  const NameCase cases[] = {
      {u"piece.bin", true},  {u"a", true},
      {u".hidden", true},    {u"a..b", true},
      {u" lead", true},      {u"console", true},
      {u"con1", true},       {u"com0", true},
      {u"com10", true},      {u"lpt", true},
      {u"nul_", true},       {u"\u00E9t\u00E9", true},
      {u"", false},          {u".", false},
      {u"..", false},        {u"...", false},
      {u"a/b", false},       {u"a\\b", false},
      {u"c:", false},        {u"a:stream", false},
      {u"tab\there", false}, {std::u16string(u"nul\0x", 5), false},
      {u"del\u007F", false}, {u"c1\u0085", false},
      {u"trailing.", false}, {u"trailing ", false},
      {u"CON", false},       {u"con", false},
      {u"con.txt", false},   {u"Con.tar.gz", false},
      {u"NUL", false},       {u"nul .txt", false},
      {u"nul..txt", false},  {u"aux", false},
      {u"prn.x", false},     {u"COM1", false},
      {u"com9.log", false},  {u"lpt1 .txt", false},
      {u"LPT5", false},      {u"com\u00B9", false},
      {u"conin$", false},    {u"CONOUT$.x", false},
  };
  for (const NameCase& c : cases) {
    std::string shown;
    for (char16_t u : c.name) shown += (u >= 0x20 && u < 0x7F) ? static_cast<char>(u) : '?';
    EXPECT_EQ(IsUsablePathComponent(c.name), c.usable) << '"' << shown << '"';
  }
  // Trailing blanks and dots make a name unusable on their own, so "lpt1 " is caught twice over.
  EXPECT_FALSE(IsUsablePathComponent(u"lpt1 "));
}

// The check on the raw bytes stands in for the full one whenever it gives an answer,
// so the two must agree on every name of ASCII bytes without an entity, and it must
// give none for any other.
TEST(CheckPlainName, AgreesWithTheFullTestOrLeavesTheNameToIt) {
  // Bytes from 0x80 up or an '&' anywhere demand NOT_PLAIN, even after a character that is already
  // forbidden, as in "a:b&amp;". Otherwise the verdict must equal the full test's, and a USABLE
  // one must also have filled the buffer with the widened name.
  auto agree = [](const std::string& bytes) {
    std::u16string wide;
    bool plain = true;
    for (char b : bytes) {
      // Where char is signed, 0xC3 would be negative and slip past the comparison with 0x80.
      const auto u = static_cast<unsigned char>(b);
      wide.push_back(u);
      if (u >= 0x80 || u == '&') plain = false;
    }
    // No tested name contains '?', so a position left unwritten shows up as a difference.
    std::u16string units(bytes.size(), u'?');
    const PlainName verdict = CheckPlainName(bytes.data(), bytes.size(), &units[0]);
    if (!plain) return verdict == PlainName::NOT_PLAIN;
    if (verdict == PlainName::USABLE && units != wide) return false;
    return verdict == (IsUsablePathComponent(wide) ? PlainName::USABLE : PlainName::UNUSABLE);
  };
  const char* const named[] = {"piece.bin", "",          ".",           "..",        "a/b",     "a\\b",
                               "c:",        "trailing.", "trailing ",   "CON",       "con.txt", "nul .txt",
                               "COM1",      "com0",      "lpt1 .txt",   "conout$.x", "console", "a:b&amp;",
                               "/\xC3\xA9", "&lt;",      "com\xC2\xB9", "tab\there", "\x7F",    "con&amp;"};
  for (const char* name : named) EXPECT_TRUE(agree(name)) << '"' << name << '"';
  // Random names over the characters the rules look at.
  const char alphabet[] = {'a', 'C', 'o', 'N',  'n', 'u', 'l',    'L',    'P',    'T',    'M',    'x',    '1', '0', '$',
                           '.', ' ', '/', '\\', ':', '&', '\x01', '\x1F', '\x7F', '\x80', '\xC3', '\xB9', 'I', 'U'};
  // The fixed seed gives the same names on each run, so a reported case number can be reproduced.
  std::mt19937 random(17);
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 8, enough for "conout$" and one more character.
    std::string name(random() % 9, ' ');
    for (char& c : name) c = alphabet[random() % sizeof alphabet];
    ASSERT_TRUE(agree(name)) << "case " << i;
  }
}

// Separators and colons are allowed here, unlike in a single component. The explicit length of 6
// keeps the null inside the text; without it the usable "C:\a" would be tested.
TEST(IsUsableContentFolder, NeedsTextWithoutControlCharacters) {
  EXPECT_TRUE(IsUsableContentFolder(u"C:\\store\\h"));
  EXPECT_TRUE(IsUsableContentFolder(u"\\srv\\store"));
  EXPECT_FALSE(IsUsableContentFolder(u""));
  EXPECT_FALSE(IsUsableContentFolder(std::u16string(u"C:\\a\0b", 6)));
  EXPECT_FALSE(IsUsableContentFolder(u"C:\\a\u0001b"));
  EXPECT_FALSE(IsUsableContentFolder(u"C:\\a\nb"));
}

}  // namespace
}  // namespace orvane
