// The settings reader. The same fixture texts run against the Win32 profile calls and
// against the POSIX backend's reader, so both targets read settings alike.
#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "os_test_helpers.h"

namespace orvane::test {
namespace {

// Writes small settings files to a temporary folder, reads them back through the OS layer and
// compares the results with fixed expectations. The string cases share one text, SETTINGS, while
// each integer case builds a file of its own. Both read helpers expect status 0 from the call, so
// a missing file, section or key has to show up as the fallback and not as an error.
std::u16string ReadString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                          const std::u16string& fallback, std::size_t capacity) {
  std::u16string value;
  EXPECT_EQ(Os().ReadProfileString(file, section, key, fallback, capacity, &value), 0u);
  return value;
}

// The fallback goes in signed but the result comes out as unsigned 32 bits, so negative numbers
// are expected in their two's complement form.
std::uint32_t ReadInt(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                      std::int32_t fallback) {
  std::uint32_t value = 0;
  EXPECT_EQ(Os().ReadProfileInt(file, section, key, fallback, &value), 0u);
  return value;
}

// The lines set traps for the cases below, such as a repeated key, odd quotes, an unclosed header
// and a second NET section. The last section uses bare line feeds and ends without one, so its key
// b also covers an unterminated last line.
const char* const SETTINGS =
    "; settings of a test\r\n"
    "top=before any section\r\n"
    "[NET]\r\n"
    "cf = C:\\store\\h \r\n"
    "Sparse=2\r\n"
    "sparse=ignored, the first line wins\r\n"
    "quoted=\"  kept blanks  \"\r\n"
    "single='one two'\r\n"
    "unmatched=\"abc'\r\n"
    "lonequote=\"\r\n"
    "emptyquotes=\"\"\r\n"
    "equals=a=b\r\n"
    "empty=\r\n"
    "no equals sign here\r\n"
    "  spaced key  =\t value \t\r\n"
    "[ Other ]  trailing text\r\n"
    "key=other\r\n"
    "[Unclosed\r\n"
    "after=still in Other\r\n"
    "[net]\r\n"
    "later=a second NET section is not read\r\n"
    "[Lf]\n"
    "a=1\n"
    "b=2";

struct StringCase {
  const char* section;
  const char* key;
  const char* expected;  // with the fallback "FB"
};

class ProfileString : public ::testing::TestWithParam<StringCase> {
 protected:
  // Written once for the whole suite, which works because the cases only read it.
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    folder_->WriteFile(u"conf\\vorn.ini", SETTINGS);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static TempFolder* folder_;
};
TempFolder* ProfileString::folder_ = nullptr;

TEST_P(ProfileString, ReadsAsGetPrivateProfileString) {
  const StringCase& c = GetParam();
  // The fallback "FB" appears nowhere in the text, so getting it back shows that the key was not
  // found.
  std::u16string value = ReadString(folder_->Child(u"conf\\vorn.ini"), Widen(c.section), Widen(c.key), u"FB", 260);
  EXPECT_EQ(c.expected, Narrow(value)) << "[" << c.section << "] " << c.key;
}

// Sections and keys match whatever their case and surrounding blanks. A matching pair of quotes is
// removed and the blanks inside it stay, but "abc' keeps both marks because they differ. An
// unclosed header starts no section, so the key after it still belongs to Other.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ProfileString,
    ::testing::Values(StringCase{"NET", "cf", "C:\\store\\h"}, StringCase{"net", "CF", "C:\\store\\h"},
                      StringCase{" NET ", " cf ", "C:\\store\\h"}, StringCase{"NET", "sparse", "2"},
                      StringCase{"NET", "quoted", "  kept blanks  "}, StringCase{"NET", "single", "one two"},
                      StringCase{"NET", "unmatched", "\"abc'"}, StringCase{"NET", "lonequote", "\""},
                      StringCase{"NET", "emptyquotes", ""}, StringCase{"NET", "equals", "a=b"},
                      StringCase{"NET", "empty", ""}, StringCase{"NET", "no equals sign here", "FB"},
                      StringCase{"NET", "spaced key", "value"}, StringCase{"NET", "missing", "FB"},
                      StringCase{"NET", "top", "FB"}, StringCase{"", "top", "before any section"},
                      StringCase{"Other", "key", "other"}, StringCase{"Other", "after", "still in Other"},
                      StringCase{"Unclosed", "after", "FB"}, StringCase{"NET", "later", "FB"},
                      StringCase{"Missing", "cf", "FB"}, StringCase{"Lf", "a", "1"}, StringCase{"Lf", "b", "2"}));

TEST(ProfileStringLimits, CutToCapacityAndFallbackTrimmed) {
  TempFolder folder;
  folder.WriteFile(u"a.ini", "[S]\r\nk=abcdef\r\n");
  const std::u16string file = folder.Child(u"a.ini");
  // The capacity includes the terminator: 4 leaves room for three characters of "abcdef", and 1
  // leaves room for none.
  EXPECT_EQ(u"abc", ReadString(file, u"S", u"k", u"FB", 4));
  EXPECT_EQ(u"a", ReadString(file, u"S", u"k", u"FB", 2));
  EXPECT_EQ(u"", ReadString(file, u"S", u"k", u"FB", 1));
  // The fallback obeys the same limit as a stored value, and the next check shows that it loses
  // its trailing blanks.
  EXPECT_EQ(u"fal", ReadString(file, u"S", u"x", u"fallback", 4));
  EXPECT_EQ(u"def", ReadString(file, u"S", u"x", u"def  ", 64));
  EXPECT_EQ(u"gone", ReadString(folder.Child(u"none.ini"), u"S", u"k", u"gone", 64));
  EXPECT_EQ(u"gone", ReadString(folder.Child(u"no\\none.ini"), u"S", u"k", u"gone", 64));
}

TEST(ProfileStringText, Utf8WithByteOrderMark) {
  TempFolder folder;
  // The byte order mark must not count as part of the first line, or [S] would not be recognised
  // as a header. The bytes C3 A9 decode to the single character U+00E9.
  folder.WriteFile(u"bom.ini", "\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9\r\n");
  EXPECT_EQ(u"caf\u00e9", ReadString(folder.Child(u"bom.ini"), u"S", u"k", u"FB", 64));
}

struct IntCase {
  const char* value;  // null: the key is missing
  std::uint32_t expected;
};

class ProfileInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileInt, ReadsAsGetPrivateProfileInt) {
  const IntCase& c = GetParam();
  TempFolder folder;
  std::string text = "[NET]\r\n";
  // A null value writes no line at all, which differs from a key whose value is blank.
  if (c.value) text += std::string("n=") + c.value + "\r\n";
  folder.WriteFile(u"n.ini", text);
  EXPECT_EQ(c.expected, ReadInt(folder.Child(u"n.ini"), u"NET", u"n", 77)) << (c.value ? c.value : "(none)");
}

// Numbers keep their low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191. Reading stops at the
// first character that does not fit, so "12abc" gives 12 and "abc" gives 0, while a blank value
// gives the fallback. The prefixes 0x, 0o and 0b count only in lower case, as "0X1F" shows, and a
// plain leading zero stays decimal.
INSTANTIATE_TEST_SUITE_P(Values, ProfileInt,
                         ::testing::Values(IntCase{"12", 12}, IntCase{" -5", 0xFFFFFFFBu}, IntCase{"0x1F", 31},
                                           IntCase{"abc", 0}, IntCase{"", 77}, IntCase{"   ", 77}, IntCase{nullptr, 77},
                                           IntCase{"99999999999", 1215752191u}, IntCase{"-99999999999", 3079215105u},
                                           IntCase{"+7", 7}, IntCase{"12abc", 12}, IntCase{"010", 10},
                                           IntCase{"0o17", 15}, IntCase{"0b101", 5}, IntCase{"0X1F", 0},
                                           IntCase{"0x", 0}, IntCase{"-0x10", 0xFFFFFFF0u}, IntCase{"- 5", 0},
                                           IntCase{"\"42\"", 42}, IntCase{"4294967295", 0xFFFFFFFFu},
                                           IntCase{"0x1234567890", 0x34567890u},
                                           // Only the first 29 characters are read.
                                           IntCase{"000000000000000000000000000000012", 0}));

TEST(ProfileIntFallback, MissingFileGivesTheFallbackAsUnsigned) {
  TempFolder folder;
  // -3 comes back as 4294967296 - 3, which is 0xFFFFFFFD.
  EXPECT_EQ(0xFFFFFFFDu, ReadInt(folder.Child(u"none.ini"), u"NET", u"n", -3));
}

}  // namespace
}  // namespace orvane::test
