#include <gtest/gtest.h>

#include "pieces/index_records.h"
#include "support/description_builder.h"
#include "support/guessed_search_shapes.h"

namespace orvane {
namespace {

using test::DescriptionBuilder;
using test::RecordSpec;

std::string Header(const std::vector<RecordSpec>& records, bool allPending = false, std::uint64_t total = 0) {
  DescriptionBuilder builder(u"h");
  std::uint64_t end = 0;
  for (const RecordSpec& record : records) {
    builder.AddRecord(record);
    end = std::max(end, record.start + record.size);
  }
  builder.AddPiece({"all.bin", 0, total ? total : (end ? end : 1), ""});
  builder.AllPending(allPending);
  return builder.Header();
}

// A header of `total` bytes that announces no index record.
std::string HeaderWithoutRecords(std::uint64_t total) {
  std::string header(32, '\0');
  for (int i = 0; i < 8; ++i) header[i] = static_cast<char>(total >> (8 * i));
  return header;
}

TEST(FindIndexRecord, FindsTheLastRecordStartingAtOrBeforeThePosition) {
  const std::string header = Header({{0, 100, 0}, {100, 100, 0}, {200, 100, 0}, {300, 100, 0}, {400, 100, 0}});
  struct Case {
    std::uint64_t position;
    std::size_t record;
  } cases[] = {{0, 0}, {99, 0}, {100, 1}, {250, 2}, {399, 3}, {400, 4}, {499, 4}, {10000, 4}};
  for (const Case& c : cases) EXPECT_EQ(FindIndexRecord(header, c.position), c.record) << c.position;
}

// Every record count up to a few dozen (each halving ends differently), records with
// gaps between them, every position around each start and end, against a plain walk.
TEST(FindIndexRecord, AgreesWithAWalkOverTheRecordsForEveryCount) {
  for (std::size_t count = 1; count <= 40; ++count) {
    std::vector<RecordSpec> records;
    std::uint64_t start = 7;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t size = static_cast<std::uint32_t>(10 + (i * 7) % 13);
      records.push_back({start, size, 0});
      start += size + (i % 3 == 0 ? 5 : 0);  // a gap after every third record
    }
    const std::string header = Header(records);
    for (const RecordSpec& record : records) {
      for (std::uint64_t position : {record.start - 1, record.start, record.start + 1, record.start + record.size - 1,
                                     record.start + record.size, record.start + record.size + 1}) {
        std::size_t expected = 0;
        for (std::size_t i = 0; i < count; ++i)
          if (records[i].start <= position) expected = i;
        EXPECT_EQ(FindIndexRecord(header, position), expected) << count << " records, position " << position;
      }
    }
  }
}

// The search first tries the record that the first record's size points to; shapes
// where that guess is right, off by some records, or meaningless must answer as a walk.
TEST(FindIndexRecord, AgreesWithAWalkForRecordsOfOneSizeAndOthers) {
  for (const test::SearchShape& shape : test::GuessedSearchShapes()) {
    std::vector<RecordSpec> records;
    for (test::ShapeRange r : shape.ranges) records.push_back({r.start, static_cast<std::uint32_t>(r.size), 0});
    const std::string header = Header(records);
    const RecordSpec& last = records.back();
    for (std::uint64_t position = 0; position <= last.start + last.size + 20; ++position) {
      std::size_t expected = 0;
      for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].start <= position) expected = i;
      EXPECT_EQ(FindIndexRecord(header, position), expected) << shape.name << ", position " << position;
    }
  }
}

TEST(FindIndexRecord, BeforeTheFirstRecordGivesTheFirstAndNoRecordsGiveNone) {
  EXPECT_EQ(FindIndexRecord(Header({{50, 10, 0}, {60, 10, 0}}), 10), 0u);
  EXPECT_EQ(FindIndexRecord(HeaderWithoutRecords(100), 0), NO_INDEX_RECORD);
  EXPECT_EQ(FindIndexRecord(std::string(), 0), NO_INDEX_RECORD);
}

TEST(FindIndexRecord, AShortImageLimitsTheCount) {
  std::string header = Header({{0, 100, 0}, {100, 100, 0}, {200, 100, 0}});
  header.resize(header.size() - 32);  // announces 3, holds 2
  EXPECT_EQ(UsableRecordCount(header), 2u);
  EXPECT_EQ(FindIndexRecord(header, 250), 1u);
}

TEST(PieceNeedsWrite, FollowsThePresentBytesOfTheRecordsItTouches) {
  // Records: [0,100) fully present, [100,200) present up to 150, [300,400) not present
  // (a gap from 200 to 300).
  const std::string header = Header({{0, 100, 100}, {100, 100, 50}, {300, 100, 0}}, false, 400);
  struct Case {
    std::uint64_t start, size;
    bool needed;
  } cases[] = {
      {0, 100, false},   // wholly present
      {0, 150, false},   // into the second record's present part
      {0, 151, true},    // one byte past it
      {120, 30, false},  // inside the present part of the second record
      {150, 10, true},   // after it
      {190, 20, true},   // runs into the gap
      {210, 10, true},   // inside the gap
      {300, 10, true},   // not present
      {450, 10, true},   // beyond the last record
  };
  for (const Case& c : cases) EXPECT_EQ(PieceNeedsWrite(header, c.start, c.size), c.needed) << c.start << "+" << c.size;
}

TEST(PieceNeedsWrite, BytesBeforeTheFirstRecordAreNotPresent) {
  const std::string header = Header({{100, 100, 100}}, false, 200);
  EXPECT_TRUE(PieceNeedsWrite(header, 0, 100));
  EXPECT_FALSE(PieceNeedsWrite(header, 100, 100));
}

TEST(PieceNeedsWrite, AllPendingAndEmptyContents) {
  EXPECT_TRUE(PieceNeedsWrite(Header({{0, 100, 100}}, true), 0, 100));
  EXPECT_TRUE(PieceNeedsWrite(std::string(), 0, 100));              // no header: nothing is there yet
  EXPECT_TRUE(PieceNeedsWrite(HeaderWithoutRecords(100), 0, 100));  // no record marks anything present
}

// Records that call bytes at or past the header's length present are not believed:
// a write-out that skipped them would count bytes that no file holds.
TEST(PieceNeedsWrite, BytesAtOrPastTheHeadersLengthAreNeverPresent) {
  auto header = [](std::uint64_t total) {
    return DescriptionBuilder(u"h")
        .AddPiece({"all.bin", 0, 200, ""})
        .AddRecord({0, 100, 100})
        .AddRecord({100, 100, 100})
        .HeaderLength(total)
        .Header();
  };
  struct Case {
    std::uint64_t total, start, size;
    bool needed;
  } cases[] = {
      {200, 0, 200, false},   // lengths agree: wholly present
      {100, 0, 100, false},   // up to the length
      {100, 100, 100, true},  // a present record past it
      {100, 50, 100, true},   // a piece across it
      {0, 0, 100, true},      // a header without a length
  };
  for (const Case& c : cases)
    EXPECT_EQ(PieceNeedsWrite(header(c.total), c.start, c.size), c.needed)
        << c.total << ": " << c.start << "+" << c.size;
}

TEST(PieceNeedsWrite, APresentLengthBeyondTheRecordCountsAsItsSize) {
  const std::string header = Header({{0, 100, 500}, {100, 100, 0}}, false, 200);
  EXPECT_FALSE(PieceNeedsWrite(header, 0, 100));
  EXPECT_TRUE(PieceNeedsWrite(header, 0, 101));
}

}  // namespace
}  // namespace orvane
