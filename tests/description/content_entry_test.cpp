#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "description/content_entry.h"
#include "description_fixture.h"
#include "support/guessed_search_shapes.h"

namespace orvane {
namespace {

using test::AppendIndexRecord;
using test::Bytes;
using test::HeaderFields;
using test::HeaderImage;
using test::ParseText;

// The folder is left empty unless a test sets it, so the path of such a record is its name alone.
PieceRecord Record(std::uint64_t start, std::uint64_t size, const char16_t* name = u"p") {
  PieceRecord record;
  record.start = start;
  record.size = size;
  record.name = name;
  return record;
}

struct Range {
  std::uint64_t start, size;
  bool operator==(const Range& o) const { return start == o.start && size == o.size; }
};

// Walks the map in its own order, so comparing the result with a list checks the ascending starts
// as well as the contents.
std::vector<Range> Ranges(const PieceMap& pieces) {
  std::vector<Range> out;
  for (const PieceRecord& piece : pieces) out.push_back({piece.start, piece.size});
  return out;
}

TEST(InsertPiece, DropsARecordThatOverlapsAnyOther) {
  PieceMap pieces;
  ASSERT_TRUE(InsertPiece(pieces, Record(100, 50)));
  ASSERT_TRUE(InsertPiece(pieces, Record(0, 100)));
  // One candidate per way to collide: across the border at 100, a duplicate, the last byte of the
  // first piece (99), the last byte of the second (149), wholly inside one, and enclosing both.
  for (Range r : {Range{50, 100}, Range{0, 100}, Range{99, 1}, Range{149, 5}, Range{90, 5}, Range{0, 1000}}) {
    EXPECT_FALSE(InsertPiece(pieces, Record(r.start, r.size, u"new"))) << r.start << "+" << r.size;
  }
  EXPECT_EQ(Ranges(pieces), (std::vector<Range>{{0, 100}, {100, 50}}));
  // Ends are exclusive, so touching is no overlap: 100 + 50 makes 150 the first free byte.
  EXPECT_TRUE(InsertPiece(pieces, Record(150, 10)));
  EXPECT_TRUE(InsertPiece(pieces, Record(200, 10)));
  EXPECT_FALSE(InsertPiece(pieces, Record(155, 50)));  // reaches into the one after the gap
  // The gap now runs from 160 up to 200, and 40 bytes fill it exactly.
  EXPECT_TRUE(InsertPiece(pieces, Record(160, 40)));
  EXPECT_EQ(Ranges(pieces), (std::vector<Range>{{0, 100}, {100, 50}, {150, 10}, {160, 40}, {200, 10}}));
  // The colliding records in the loop were named "new"; finding only "p" shows that none replaced
  // the piece it met.
  for (const PieceRecord& piece : pieces) EXPECT_EQ(piece.name, u"p");
}

TEST(FindPiece, FindsThePieceHoldingAPosition) {
  auto entry = ParseText("<d h=\"C:\\h\"><f n=\"a\" s=\"64\"/><f n=\"b\" o=\"64\" s=\"32\"/></d>");
  // 0x64 + 0x32 is 100 + 50, the end of the second piece.
  ASSERT_EQ(entry->describedLength, 150u);
  struct Probe {
    std::uint64_t position;
    const char16_t* name;  // null: none
  };
  // The probes sit on the first and last byte of each piece. 150 is one past the end, and the
  // largest 64-bit value would expose arithmetic that wraps back into a piece.
  for (Probe probe : {Probe{0, u"a"}, Probe{99, u"a"}, Probe{100, u"b"}, Probe{149, u"b"}, Probe{150, nullptr},
                      Probe{~std::uint64_t(0), nullptr}}) {
    const PieceRecord* piece = FindPiece(*entry, probe.position);
    if (probe.name == nullptr) {
      EXPECT_EQ(piece, nullptr) << probe.position;
      EXPECT_EQ(FindPieceIterator(*entry, probe.position), entry->pieces.end());
    } else {
      ASSERT_NE(piece, nullptr) << probe.position;
      EXPECT_EQ(piece->name, probe.name) << probe.position;
    }
  }
  // Traversal continues in ascending start from the piece found.
  auto it = FindPieceIterator(*entry, 42);
  ASSERT_NE(it, entry->pieces.end());
  ++it;
  ASSERT_NE(it, entry->pieces.end());
  EXPECT_EQ(it->start, 100u);
  EXPECT_EQ(std::next(it), entry->pieces.end());
}

TEST(FindPiece, FindsNothingInGapsOrAnEmptyMap) {
  ContentEntry entry;
  EXPECT_EQ(FindPiece(entry, 0), nullptr);
  EXPECT_EQ(FindPiece(entry, 12345), nullptr);
  ASSERT_TRUE(InsertPiece(entry.pieces, Record(0, 1)));
  ASSERT_TRUE(InsertPiece(entry.pieces, Record(20, 10)));
  EXPECT_NE(FindPiece(entry, 0), nullptr);
  // The pieces cover 0 and 20 to 29, so 1 and 19 are the edges of the gap and 30 is one past the
  // last piece.
  for (std::uint64_t position : {1, 10, 19, 30}) EXPECT_EQ(FindPiece(entry, position), nullptr) << position;
  EXPECT_EQ(FindPiece(entry, 20)->start, 20u);
  EXPECT_EQ(FindPiece(entry, 29)->start, 20u);
}

// The search first tries the piece that the first piece's size points to; shapes where
// that guess is right, off by some pieces, or meaningless must all answer as a walk does.
TEST(FindPiece, AgreesWithAWalkForPiecesOfOneSizeAndOthers) {
  for (const test::SearchShape& shape : test::GuessedSearchShapes()) {
    ContentEntry entry;
    for (test::ShapeRange r : shape.ranges)
      ASSERT_TRUE(InsertPiece(entry.pieces, Record(r.start, r.size))) << shape.name;
    // A shape needs at least one range, because the last one sets where the probing stops; 20
    // further positions are tried beyond its end.
    const std::uint64_t end = shape.ranges.back().start + shape.ranges.back().size;
    for (std::uint64_t position = 0; position <= end + 20; ++position) {
      // A plain scan over the ranges gives the expected answer without any guess about sizes.
      const test::ShapeRange* holder = nullptr;
      for (const test::ShapeRange& r : shape.ranges)
        if (r.start <= position && position < r.start + r.size) holder = &r;
      const PieceRecord* found = FindPiece(entry, position);
      if (!holder) {
        EXPECT_EQ(found, nullptr) << shape.name << ", position " << position;
      } else {
        ASSERT_NE(found, nullptr) << shape.name << ", position " << position;
        EXPECT_EQ(found->start, holder->start) << shape.name << ", position " << position;
      }
    }
  }
}

TEST(AppendPiecePath, JoinsFolderAndNameWithABackslash) {
  PieceRecord top = Record(0, 1, u"name.bin");
  std::u16string text = u"C:\\h\\";
  // The path is appended, not assigned: the caller's text already ends in a backslash, and an
  // empty piece folder adds no separator.
  AppendPiecePath(text, top);
  EXPECT_EQ(text, u"C:\\h\\name.bin");
  PieceRecord nested = top;
  nested.folder = u"a\\b";
  text.clear();
  AppendPiecePath(text, nested);
  EXPECT_EQ(text, u"a\\b\\name.bin");
}

const std::string TEXT = "<d h=\"C:\\h\"><f n=\"a\" s=\"10\"/></d>";

std::string ImageWithRecords(std::uint32_t records, std::uint8_t flags) {
  HeaderFields fields;
  fields.totalLength = 0x10;  // the end of TEXT's one piece
  fields.availableLength = 7;
  fields.flags = flags;
  fields.recordCount = records;
  std::string image = HeaderImage(fields);
  for (std::uint32_t i = 0; i < records; ++i) AppendIndexRecord(image, i * 5, 5, 5);
  return image;
}

TEST(BuildContentEntry, KeepsTheHeaderAndItsRecordsOnly) {
  std::string image = ImageWithRecords(2, 0x7F);
  // Made before the trailing bytes are added, and with byte 18 zeroed, because the entry keeps the
  // header that way whatever flags the image held.
  const std::string expected = [&] {
    std::string e = image;
    e[18] = 0;
    return e;
  }();
  image += "bytes behind the records";
  auto entry = BuildContentEntry(TEXT.c_str(), &image);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->header, expected);
  EXPECT_EQ(entry->describedLength, 0x10u);
  EXPECT_EQ(RecordCount(HeaderBytes(*entry)), 2u);
  EXPECT_EQ(entry->runtime.availableLength.load(), 7u);  // the reads start from the stored value

  entry = BuildContentEntry(TEXT.c_str(), nullptr);
  // Without an image the text alone still gives the entry its described length.
  EXPECT_TRUE(entry->header.empty());
  EXPECT_EQ(entry->describedLength, 0x10u);
}

// Handing the image over gives the same entry as copying from it, whether the image is
// exactly the header image (taken over) or has bytes behind it, or too few (copied or refused).
TEST(BuildContentEntry, TakingTheImageOverGivesWhatCopyingGives) {
  const std::string exact = ImageWithRecords(2, 0x7F);
  for (const std::string& image : {exact, exact + "bytes behind", exact.substr(0, 95), std::string(31, '\0')}) {
    // The call that takes the image over may empty its argument, so it gets a copy; the copying
    // call and the messages still need the loop's image.
    std::string given = image;
    auto copied = BuildContentEntry(TEXT.c_str(), &image);
    auto taken = BuildContentEntry(TEXT.c_str(), std::move(given));
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->header, copied->header) << image.size();
    EXPECT_EQ(taken->describedLength, copied->describedLength) << image.size();
    EXPECT_EQ(taken->pieces.size(), copied->pieces.size()) << image.size();
    EXPECT_EQ(taken->runtime.availableLength.load(), copied->runtime.availableLength.load()) << image.size();
  }
}

TEST(BuildContentEntry, AHeaderShorterThanItsCountMakesTheContentUnusable) {
  // 95 bytes cut off the end of the second record; 31 zero bytes count no records but are still
  // too short for a header. In both cases an entry is returned, yet the pieces and length of the
  // well-formed text are dropped too.
  for (std::string image : {ImageWithRecords(2, 0).substr(0, 95), std::string(31, '\0')}) {
    auto entry = BuildContentEntry(TEXT.c_str(), &image);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->describedLength, 0u) << image.size();
    EXPECT_TRUE(entry->pieces.empty());
    EXPECT_TRUE(entry->header.empty());
  }
}

TEST(BuildContentEntryFromImage, TakesTheTextBehindTheRecordsAndClearsByte18) {
  std::string image = ImageWithRecords(2, 0x33) + TEXT;
  // Only the image's address is passed, so the record count in the header has to tell where the
  // text starts, here at byte 96.
  auto entry = BuildContentEntryFromImage(Bytes(image));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(image[18], 0);  // written into the host's image
  EXPECT_EQ(entry->header, image.substr(0, 96));
  EXPECT_EQ(entry->runtime.availableLength.load(), 7u);
  EXPECT_EQ(entry->describedLength, 0x10u);
  ASSERT_EQ(entry->pieces.size(), 1u);
  EXPECT_EQ(entry->pieces.begin()->name, u"a");
}

TEST(MakeEmptyEntry, HasNoFoldersPiecesOrHeader) {
  auto entry = MakeEmptyEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->h.empty());
  EXPECT_TRUE(entry->p.empty());
  EXPECT_EQ(entry->describedLength, 0u);
  EXPECT_TRUE(entry->pieces.empty());
  EXPECT_TRUE(entry->header.empty());
  // An empty header is handed out as null, and the two readers below answer 0 for it, so an entry
  // without a header can be asked like any other.
  EXPECT_EQ(HeaderBytes(*entry), nullptr);
  EXPECT_EQ(GetHeaderFlags(HeaderBytes(*entry)), 0);
  EXPECT_EQ(TotalLength(HeaderBytes(*entry)), 0u);
}

}  // namespace
}  // namespace orvane
