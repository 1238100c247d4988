#include <gtest/gtest.h>

#include "description/content_entry.h"
#include "description_fixture.h"

namespace orvane {
namespace {

PieceRecord Record(std::uint64_t start, std::uint64_t size) {
  PieceRecord record;
  record.start = start;
  record.size = size;
  return record;
}

// Lookups search a second array of piece ends: it must follow every change of the records.
TEST(PieceMap, LookupsFollowErasedAndInsertedRecords) {
  ContentEntry entry;
  for (std::uint64_t start : {0, 10, 20, 30}) ASSERT_TRUE(InsertPiece(entry.pieces, Record(start, 10)));
  entry.pieces.erase(entry.pieces.find(PieceRange{15, 1}));
  EXPECT_EQ(FindPiece(entry, 15), nullptr);
  EXPECT_EQ(FindPiece(entry, 20)->start, 20u);
  ASSERT_TRUE(InsertPiece(entry.pieces, Record(12, 5)));
  EXPECT_EQ(FindPiece(entry, 11), nullptr);
  EXPECT_EQ(FindPiece(entry, 16)->start, 12u);
  EXPECT_EQ(FindPiece(entry, 17), nullptr);
  EXPECT_EQ(FindPiece(entry, 39)->start, 30u);
  EXPECT_EQ(entry.pieces.find(PieceRange{17, 3}), entry.pieces.end());
  EXPECT_EQ(entry.pieces.find(PieceRange{17, 4})->start, 20u);  // overlaps the next
}

// Every map size up to a few dozen (each halving ends differently), pieces with gaps,
// every position around each start and end, against a walk over the pieces.
TEST(PieceMap, FindPieceAgreesWithAWalkForEveryCount) {
  for (std::uint64_t count = 0; count <= 40; ++count) {
    ContentEntry entry;
    std::uint64_t start = 3;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t size = 1 + (i * 5) % 7;
      ASSERT_TRUE(InsertPiece(entry.pieces, Record(start, size)));
      start += size + (i % 2 == 0 ? 2 : 0);  // a gap after every other piece
    }
    for (std::uint64_t position = 0; position <= start + 2; ++position) {
      const PieceRecord* expected = nullptr;
      for (const PieceRecord& piece : entry.pieces)
        if (piece.start <= position && position < piece.start + piece.size) expected = &piece;
      EXPECT_EQ(FindPiece(entry, position), expected) << count << " pieces, position " << position;
    }
  }
}

TEST(PieceMap, SortingFindsOverlapsWhateverTheOrder) {
  PieceMap pieces;
  for (std::uint64_t start : {30, 0, 20, 10}) pieces.Append(Record(start, 10));
  ASSERT_TRUE(pieces.Sort());
  std::uint64_t expected = 0;
  for (const PieceRecord& piece : pieces) {
    EXPECT_EQ(piece.start, expected);
    expected += 10;
  }
  ContentEntry entry;
  entry.pieces = pieces;
  EXPECT_EQ(FindPiece(entry, 25)->start, 20u);
  pieces.Append(Record(5, 1));
  EXPECT_FALSE(pieces.Sort());
}

// The pieces of one folder level hold one copy of its path between them.
TEST(PieceMap, PiecesOfAFolderShareItsPath) {
  auto entry = test::ParseText(
      "<d h=\"C:\\h\"><d n=\"folder\"><f n=\"a\" s=\"1\"/><f n=\"b\" o=\"1\" s=\"1\"/></d><f n=\"c\" o=\"2\" "
      "s=\"1\"/></d>");
  ASSERT_EQ(entry->pieces.size(), 3u);
  const PieceRecord& a = *entry->pieces.begin();
  const PieceRecord& b = *std::next(entry->pieces.begin());
  EXPECT_EQ(a.folder.Path(), u"folder");
  EXPECT_EQ(&a.folder.Path(), &b.folder.Path());
  EXPECT_TRUE(std::next(entry->pieces.begin(), 2)->folder.empty());
}

}  // namespace
}  // namespace orvane
