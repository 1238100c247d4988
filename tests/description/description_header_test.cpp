/*
 * Checks the functions that read a description header straight from its bytes, and the one that
 * changes its flags. The images come from the fixture's builders, so each expected value was
 * written at a known offset. The record count has a table of its own, since its form depends on
 * both the high half of its word and the total length.
 */
#include <gtest/gtest.h>

#include "description/description_header.h"
#include "description_fixture.h"

namespace orvane {
namespace {

using test::AppendIndexRecord;
using test::Bytes;
using test::HeaderFields;
using test::HeaderImage;

constexpr std::uint64_t FOUR_GIB = std::uint64_t(1) << 32;

struct CountCase {
  std::uint16_t recordCount16;
  std::uint32_t lowHalf;
  std::uint64_t totalLength;
  std::uint32_t expected;
};

TEST(RecordCount, FollowsTheShortOrTheWideForm) {
  const CountCase cases[] = {
      {3, 0x7777, 100, 3},  // short form: the low half is not read
      {0, 5, 100, 5},       // no short count: the whole word
      {0, 5, FOUR_GIB, 5},
      {0, 0xFFFF, 0, 0xFFFF},
      {2, 0x0010, FOUR_GIB, 0x20010},  // wide form for a content of 4 GiB or more
      {2, 0x0010, FOUR_GIB - 1, 2},
      {128, 0x0001, FOUR_GIB, 0x800001},  // 128 is still a high half
      {129, 0x0001, FOUR_GIB, 129},       // above 128 always the short form
      {200, 0x1234, ~std::uint64_t(0), 200},
      {0xFFFF, 0xFFFF, 0, 0xFFFF},
      {0, 0, ~std::uint64_t(0), 0},
  };
  for (const CountCase& c : cases) {
    const std::uint32_t word = (std::uint32_t(c.recordCount16) << 16) | c.lowHalf;
    EXPECT_EQ(RecordCount(c.recordCount16, word, c.totalLength), c.expected)
        << "W=" << c.recordCount16 << " low=" << c.lowHalf << " T=" << c.totalLength;
    // The same case again through an image, which shows that the overload taking a header finds
    // the word and the total length by itself.
    HeaderFields fields;
    fields.totalLength = c.totalLength;
    fields.recordCount = word;
    std::string image = HeaderImage(fields);
    EXPECT_EQ(RecordCount(Bytes(image)), c.expected);
    // The image holds no records here, so the size must follow from the header alone: a count of 3
    // gives 32 + 32 * 3 = 128.
    EXPECT_EQ(HeaderImageSize(Bytes(image)), 32 + 32 * std::size_t(c.expected));
  }
}

TEST(DescriptionHeader, ReadsItsFieldsInPlace) {
  HeaderFields fields;
  fields.totalLength = 0x123456789AULL;
  fields.availableLength = 0x1000;
  fields.flags = 3;
  fields.allPending = 1;
  fields.textLength = 0xABCDE;
  fields.recordCount = 2;
  std::string image = HeaderImage(fields);
  AppendIndexRecord(image, 0, 0x1000, 0x1000);
  AppendIndexRecord(image, 0x1000, 0x2000, 0x10);
  // Taken after the last append, since growing the string may move its buffer. The later change of
  // the flags is seen through this same pointer.
  const std::uint8_t* header = Bytes(image);
  EXPECT_EQ(TotalLength(header), 0x123456789AULL);
  EXPECT_EQ(AvailableLength(header), 0x1000u);
  EXPECT_EQ(GetHeaderFlags(header), 3);
  EXPECT_TRUE(AllPending(header));
  EXPECT_EQ(TextLength(header), 0xABCDEu);
  EXPECT_EQ(RecordCount(header), 2u);
  // Records count from 0, so this one starts at byte 32 + 32 = 64.
  const IndexRecord second = IndexRecordAt(header, 1);
  EXPECT_EQ(second.start, 0x1000u);
  EXPECT_EQ(second.size, 0x2000u);
  EXPECT_EQ(second.presentLength, 0x10u);

  SetHeaderFlags(Bytes(image), 0);
  EXPECT_EQ(GetHeaderFlags(header), 0);
  // Only byte 18 moved.
  EXPECT_EQ(AvailableLength(header), 0x1000u);
  EXPECT_EQ(TotalLength(header), 0x123456789AULL);
  EXPECT_EQ(image[17], 'V');
  EXPECT_EQ(image[19], 1);
}

TEST(DescriptionHeader, AnEmptyHeaderReadsAsZeros) {
  std::string empty;
  EXPECT_EQ(HeaderBytes(empty), nullptr);
  const std::uint8_t* none = nullptr;
  EXPECT_EQ(TotalLength(none), 0u);
  EXPECT_EQ(AvailableLength(none), 0u);
  EXPECT_EQ(GetHeaderFlags(none), 0);
  EXPECT_FALSE(AllPending(none));
  EXPECT_EQ(RecordCount(none), 0u);
  // Must return without writing; getting past this call is the whole check.
  SetHeaderFlags(nullptr, 1);
}

TEST(DescriptionHeader, ReadsAvailableLengthAtAnOddAddress) {
  HeaderFields fields;
  fields.availableLength = 0x1122334455667788ULL;
  // The extra byte in front shifts the header by one, so the eight-byte length no longer lies
  // where its type would be aligned. It has to be read bytewise or by a copy.
  std::string buffer = " " + HeaderImage(fields);
  const std::uint8_t* header = Bytes(buffer) + 1;
  EXPECT_EQ(AvailableLength(header), 0x1122334455667788ULL);
  EXPECT_EQ(buffer[0], ' ');
}

}  // namespace
}  // namespace orvane
