/*
 * Checks the text form of a ContentId in both directions, and the file path that DescriptionPath
 * builds from a root and a name. The root comes from the configured folder, else from the common
 * app data folder the OS reports, else from drive C. The two drive C cases put a substitute OS in
 * place for the length of the test.
 */
#include <gtest/gtest.h>

#include "description/content_id.h"
#include "description/description_path.h"
#include "description_fixture.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::Narrow;

ContentId Ascending() {
  ContentId id;
  // Byte i is i * 0x11, so 00, 11, 22 up to FF: no two are alike, and a swapped pair shows in the
  // text.
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 0x11);
  return id;
}

TEST(ContentIdText, ReadsTheBytesAsAGuid) {
  EXPECT_EQ(Narrow(ContentIdText(Ascending())), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
  EXPECT_EQ(Narrow(ContentIdText(ContentId{})), "{00000000-0000-0000-0000-000000000000}");
  // The first three fields are read as little-endian numbers, the last eight bytes in order: 0F A0
  // 01 B2 gives B201A00F, 07 E8 stays 07E8.
  ContentId mixed{{0x0F, 0xA0, 0x01, 0xB2, 0x03, 0xC4, 0x05, 0xD6, 0x07, 0xE8, 0x09, 0xFA, 0x0B, 0x0C, 0x0D, 0x0E}};
  EXPECT_EQ(Narrow(ContentIdText(mixed)), "{B201A00F-C403-D605-07E8-09FA0B0C0D0E}");
  EXPECT_EQ(ContentIdText(mixed).size(), CONTENT_ID_TEXT_LENGTH);
}

TEST(ContentIdText, ParsesBackWithOrWithoutBracesInEitherCase) {
  ContentId mixed{{0x0F, 0xA0, 0x01, 0xB2, 0x03, 0xC4, 0x05, 0xD6, 0x07, 0xE8, 0x09, 0xFA, 0x0B, 0x0C, 0x0D, 0x0E}};
  for (const char* text : {"{B201A00F-C403-D605-07E8-09FA0B0C0D0E}", "b201a00f-c403-d605-07e8-09fa0b0c0d0e"}) {
    ContentId parsed{};
    ASSERT_TRUE(ParseContentIdText(text, &parsed)) << text;
    EXPECT_TRUE(parsed == mixed) << text;
  }
  // The third and fifth keep the 36 characters of an unbraced text but have a hyphen out of place,
  // so a check of the length alone would let them through.
  for (const char* bad : {"", "{B201A00F-C403-D605-07E8-09FA0B0C0D0E", "B201A00F-C403-D605-07E809FA0B0C0D0E0",
                          "B201A00F-C403-D605-07E8-09FA0B0C0D0G", "B201A00FC403-D605-07E8-09FA0B0C0D0E-",
                          "{B201A00F-C403-D605-07E8-09FA0B0C0D0E}x"}) {
    ContentId parsed{};
    EXPECT_FALSE(ParseContentIdText(bad, &parsed)) << bad;
  }
}

TEST(DescriptionPathTest, UsesTheConfiguredRootUnchanged) {
  EXPECT_EQ(Narrow(DescriptionPath(u"D:\\store", ContentIdText(Ascending()))),
            "D:\\store\\Kelmar\\cf\\{33221100-5544-7766-8899-AABBCCDDEEFF}");
}

TEST(DescriptionPathTest, FallsBackToTheCommonAppDataFolder) {
  std::u16string folder;
  ASSERT_EQ(PlatformOs().GetCommonAppDataFolder(&folder), 0u);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(DescriptionPath(u"", u"name"), folder + u"\\Kelmar\\cf\\name");
}

TEST(DescriptionPathTest, FallsBackToDriveCWithoutAnAppDataFolder) {
  test::ScopedTestOs os;
  os.faults.Fail(test::Fault(test::OsCall::GetCommonAppDataFolder, err::FILE_NOT_FOUND, 0, -1));
  EXPECT_EQ(Narrow(DescriptionPath(u"", u"name")), "c:\\Kelmar\\cf\\name");
}

// Reports success with an empty folder, which a check of the return code alone would miss. The
// destructor uninstalls the object, so that no pointer to it outlives the test.
class EmptyAppDataOs : public OsWrapper {
 public:
  EmptyAppDataOs() : OsWrapper(&PlatformOs()) { InstallOs(this); }
  ~EmptyAppDataOs() override { InstallOs(nullptr); }
  std::uint32_t GetCommonAppDataFolder(std::u16string* folder) override {
    folder->clear();
    return 0;
  }
};

TEST(DescriptionPathTest, FallsBackToDriveCWhenTheAppDataFolderIsEmpty) {
  EmptyAppDataOs os;
  EXPECT_EQ(Narrow(DescriptionPath(u"", u"name")), "c:\\Kelmar\\cf\\name");
}

}  // namespace
}  // namespace orvane
