#include <gtest/gtest.h>

#include <string>

#include "description/piece_name_rules.h"

namespace orvane {
namespace {

struct NameCase {
  std::u16string name;
  bool usable;
};

TEST(IsUsablePathComponent, RefusesNamesThatLeaveTheFolderOrNameADevice) {
  const NameCase cases[] = {
      {u"piece.bin", true},
      {u"a", true},
      {u".hidden", true},
      {u"a..b", true},
      {u" lead", true},
      {u"console", true},
      {u"con1", true},
      {u"com0", true},
      {u"com10", true},
      {u"lpt", true},
      {u"nul_", true},
      {u"\u00E9t\u00E9", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"...", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"c:", false},
      {u"a:stream", false},
      {u"tab\there", false},
      {std::u16string(u"nul\0x", 5), false},
      {u"del\u007F", false},
      {u"c1\u0085", false},
      {u"trailing.", false},
      {u"trailing ", false},
      {u"CON", false},
      {u"con", false},
      {u"con.txt", false},
      {u"Con.tar.gz", false},
      {u"NUL", false},
      {u"nul .txt", false},
      {u"nul..txt", false},
      {u"aux", false},
      {u"prn.x", false},
      {u"COM1", false},
      {u"com9.log", false},
      {u"lpt1 .txt", false},
      {u"LPT5", false},
      {u"com\u00B9", false},
      {u"conin$", false},
      {u"CONOUT$.x", false},
  };
  for (const NameCase& c : cases) {
    std::string shown;
    for (char16_t u : c.name) shown += (u >= 0x20 && u < 0x7F) ? static_cast<char>(u) : '?';
    EXPECT_EQ(IsUsablePathComponent(c.name), c.usable) << '"' << shown << '"';
  }
  // Trailing blanks and dots make a name unusable on their own, so "lpt1 " is caught twice over.
  EXPECT_FALSE(IsUsablePathComponent(u"lpt1 "));
}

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
