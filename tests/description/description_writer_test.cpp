/*
 * Checks that what is written from a DescriptionLayout reads back unchanged. The layout goes to
 * DescriptionXml for the text, then to WriteDescriptionImage for an in-memory image,
 * WriteHeaderImage for the header alone, or WriteDescriptionFile for file bytes that may be
 * enciphered. The results are read by the parser, the header accessors or LoadDescription. A
 * writer that refuses returns false and explains itself in a problem string.
 */
#include "description/description_writer.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "description/description_loader.h"
#include "description_fixture.h"
#include "support/temp_folder.h"

namespace orvane {
namespace {

using test::PieceView;

const DescriptionKey WRITER_KEY = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The pieces lie end to end from 0 to 165 + 7 = 172, the length the tests expect. Neighbours share
// a folder, move up to the root or go down several levels. The ampersand, quotes and angle
// brackets test the XML escaping.
DescriptionLayout NestedLayout() {
  DescriptionLayout layout;
  layout.h = "/srv/h & \"co\"";
  layout.p = "/srv/p<1>";
  layout.pieces = {{"a.bin", 0, 100, "top\\inner"},
                   {"b&c.bin", 100, 50, "top\\inner"},
                   {"d.bin", 150, 10, "top"},
                   {"e\".bin", 160, 5, ""},
                   {"f.bin", 165, 7, "other\\x\\y"}};
  return layout;
}

// Only the start address is passed on, so the lengths of header and text have to come from the
// image itself.
std::unique_ptr<ContentEntry> FromImage(std::vector<std::uint8_t>& image) {
  return BuildContentEntryFromImage(image.data());
}

// What the writer makes must be what the parser reads: folders, escaped names, sizes.
TEST(DescriptionWriter, TheParserReadsBackEveryPieceWithItsFolderAndName) {
  DescriptionLayout layout = NestedLayout();
  std::vector<std::uint8_t> image;
  std::string problem;
  ASSERT_TRUE(WriteDescriptionImage(layout, DescriptionXml(layout), &image, &problem)) << problem;
  auto entry = FromImage(image);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->describedLength, 172u);
  EXPECT_EQ(entry->h, u"/srv/h & \"co\"");
  EXPECT_EQ(entry->p, u"/srv/p<1>");
  std::vector<PieceView> expected = {{0, 100, u"top\\inner\\a.bin"},
                                     {100, 50, u"top\\inner\\b&c.bin"},
                                     {150, 10, u"top\\d.bin"},
                                     {160, 5, u"e\".bin"},
                                     {165, 7, u"other\\x\\y\\f.bin"}};
  EXPECT_EQ(test::Pieces(*entry), expected);
  EXPECT_EQ(RecordCount(HeaderBytes(*entry)), 5u);  // one record per piece by default
}

TEST(DescriptionWriter, PieceTimesAndAttributesTravel) {
  DescriptionLayout layout;
  layout.h = "/h";
  layout.pieces = {{"a", 0, 8, "", 0x5F000000, 0x80}};
  auto entry = test::ParseText(DescriptionXml(layout));
  ASSERT_EQ(entry->pieces.size(), 1u);
  EXPECT_EQ(entry->pieces.begin()->time, 0x5F000000u);
  EXPECT_EQ(entry->pieces.begin()->attributes, 0x80u);
}

// Whatever count and length, the header says N in a form that the record-count rule reads as N.
TEST(DescriptionWriter, TheRecordCountIsReadBackInEveryForm) {
  // The lengths lie below, at and above 4 GiB because the countable number of records depends on
  // them: 0x10000 records pass here with 5ull << 32, but are refused further down with a length of
  // 1000.
  struct Case {
    std::size_t records;
    std::uint64_t total;
  } cases[] = {{0, 100},       {1, 100},        {128, 1ull << 32},     {129, 1ull << 32},
               {0xFFFF, 1000}, {1, 5ull << 32}, {0x10000, 5ull << 32}, {0x20010, 1ull << 32}};
  for (const Case& c : cases) {
    DescriptionLayout layout;
    layout.h = "/h";
    layout.pieces = {{"a", 0, c.total, ""}};
    std::vector<IndexRecord> records(c.records);
    std::string header, problem;
    ASSERT_TRUE(WriteHeaderImage(layout, records, 7, &header, &problem)) << c.records << ": " << problem;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
    EXPECT_EQ(RecordCount(bytes), c.records) << c.records << " records, " << c.total;
    // The header takes 32 bytes and each record 32 more: 129 records make 32 * 130 = 4160 bytes.
    EXPECT_EQ(header.size(), 32 * (c.records + 1));
    EXPECT_EQ(TotalLength(bytes), c.total);
    EXPECT_EQ(TextLength(bytes), 7u);
  }
}

// A header length other than the pieces' end also decides the count's form.
TEST(DescriptionWriter, AGivenHeaderLengthIsWrittenAndCountedWith) {
  DescriptionLayout layout;
  layout.h = "/h";
  layout.pieces = {{"a", 0, 100, ""}};
  layout.headerLength = 5ull << 32;
  std::string header, problem;
  ASSERT_TRUE(WriteHeaderImage(layout, LayoutRecords(layout), 0, &header, &problem)) << problem;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  EXPECT_EQ(TotalLength(bytes), 5ull << 32);
  EXPECT_EQ(RecordCount(bytes), 1u);
}

TEST(DescriptionWriter, RefusesACountThatNoHeaderFormCanSay) {
  DescriptionLayout layout;
  layout.h = "/h";
  layout.pieces = {{"a", 0, 1000, ""}};  // under 4 GiB: 65536 records cannot be counted
  std::string header, problem;
  EXPECT_FALSE(WriteHeaderImage(layout, std::vector<IndexRecord>(0x10000), 0, &header, &problem));
  EXPECT_NE(problem.find("65536"), std::string::npos) << problem;
}

// Points the loader at a temporary folder and gives it WRITER_KEY, so an enciphered file loads
// only if it was written under that key.
class DescriptionWriterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.descriptionRoot = folder_.path();
    settings_.descriptionKey = WRITER_KEY;
    for (int i = 0; i < 16; ++i) id_.bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  Settings settings_;
  test::TempFolder folder_;
  ContentId id_{};
};

// Plain and enciphered files load alike: the loader hands on the very header and text.
TEST_F(DescriptionWriterFileTest, PlainAndEncipheredFilesLoadToTheSameHeaderAndText) {
  DescriptionLayout layout = NestedLayout();
  // The records split the 172 bytes at 100 and have 100 + 3 = 103 of them present, matching
  // availableLength.
  layout.records = {{0, 100, 100}, {100, 72, 3}};
  layout.allPending = true;
  layout.availableLength = 103;
  const std::string xml = DescriptionXml(layout);
  // A null key asks for a plain file. The cast gives both list elements one type, without which
  // the list would not compile.
  for (const std::uint8_t* key : {static_cast<const std::uint8_t*>(nullptr), WRITER_KEY.data()}) {
    std::string bytes, problem;
    ASSERT_TRUE(WriteDescriptionFile(layout, xml, key, &bytes, &problem)) << problem;
    // The header and two records fill 32 * 3 = 96 bytes, so index 96 holds the first byte of the
    // text: '<' when plain, another value once enciphered.
    EXPECT_EQ(bytes[32 * 3] == '<', key == nullptr);
    folder_.WriteFile(u"Kelmar\\cf\\" + ContentIdText(id_), bytes);
    std::string header, text;
    // Zero means success. Settings and id are the same in both rounds, so the loader has to tell
    // plain from enciphered by the file's content.
    ASSERT_EQ(LoadDescription(settings_, id_, &header, &text), 0u);
    EXPECT_EQ(text, xml);
    const auto* h = HeaderBytes(header);
    ASSERT_EQ(RecordCount(h), 2u);
    EXPECT_TRUE(AllPending(h));
    EXPECT_EQ(AvailableLength(h), 103u);
    EXPECT_EQ(TotalLength(h), 172u);
    EXPECT_EQ(IndexRecordAt(h, 1).start, 100u);
    EXPECT_EQ(IndexRecordAt(h, 1).size, 72u);
    EXPECT_EQ(IndexRecordAt(h, 1).presentLength, 3u);
  }
}

TEST_F(DescriptionWriterFileTest, AFileEncipheredUnderAnotherKeyIsBadFormat) {
  DescriptionLayout layout = NestedLayout();
  // The settings still hold WRITER_KEY, so the loader deciphers with the wrong key and must report
  // that.
  const DescriptionKey other = {9, 9, 9, 9, 9, 9, 9, 9};
  std::string bytes, problem;
  ASSERT_TRUE(WriteDescriptionFile(layout, DescriptionXml(layout), other.data(), &bytes, &problem));
  folder_.WriteFile(u"Kelmar\\cf\\" + ContentIdText(id_), bytes);
  std::string header, text;
  EXPECT_EQ(LoadDescription(settings_, id_, &header, &text), err::BAD_FORMAT);
}

}  // namespace
}  // namespace orvane
