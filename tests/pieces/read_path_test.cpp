#include <gtest/gtest.h>

#include <ostream>

#include "piece_fixture.h"
#include "pieces/piece_files.h"
#include "pieces/piece_paths.h"
#include "pieces/read_path.h"

namespace orvane {
namespace {

using test::OsCall;
using test::Pattern;
using test::Rule;

constexpr std::uint64_t TOTAL = 350;

// Three pieces: a [0,100), d\b [100,150), c [150,350).
class ReadPathTest : public test::PieceFixture {
 protected:
  void Content(const std::vector<test::RecordSpec>& records, std::optional<std::uint64_t> available = std::nullopt,
               bool allPending = false) {
    Describe({{"a.bin", 0, 100, ""}, {"b.bin", 100, 50, "d"}, {"c.bin", 150, 200, ""}}, records, available, allPending);
  }
  // Piece files holding the content's bytes, tagged by folder.
  void InH(std::initializer_list<std::uint64_t> starts) { Put(starts, 'H'); }
  void InP(std::initializer_list<std::uint64_t> starts) { Put(starts, 'P'); }
  void Put(std::initializer_list<std::uint64_t> starts, char tag) {
    for (std::uint64_t start : starts) {
      const PieceRecord& piece = Piece(start);
      const std::string bytes = Pattern(tag, piece.start, static_cast<std::size_t>(piece.size));
      tag == 'H' ? PutH(RelativePath(piece), bytes) : PutP(RelativePath(piece), bytes);
    }
  }

  struct Outcome {
    std::uint32_t result;
    std::string bytes;
  };
  Outcome Read(std::uint64_t position, std::uint32_t count) {
    cursor = position;
    std::string bytes(count, '\0');
    std::uint32_t done = 0;
    std::uint32_t result = ReadContent(pieces, cursor, bytes.data(), count, &done);
    EXPECT_EQ(cursor, position + done);
    bytes.resize(done);
    return {result, bytes};
  }

  std::uint64_t Available() const { return entry.runtime.availableLength.load(); }
};

TEST_F(ReadPathTest, AReadAcrossPiecesIssuesOneReadPerPieceAndClosesThem) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 100, 150});
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, Pattern('H', 0, TOTAL));
  ASSERT_EQ(recorder->reads.size(), 3u);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle) - closesBefore, 3);
  EXPECT_FALSE(IsValidHandle(pieces.hFile));
  EXPECT_FALSE(IsValidHandle(pieces.pFile));
}

TEST_F(ReadPathTest, APieceTheReadStopsInsideStaysOpenForTheNextRead) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 100, 150});
  EXPECT_EQ(Read(0, 120).bytes, Pattern('H', 0, 120));
  EXPECT_TRUE(IsValidHandle(pieces.hFile));
  EXPECT_EQ(pieces.currentPieceStart, 100u);
  const int opens = recorder->OpensOf(u"b.bin");
  EXPECT_EQ(Read(120, 30).bytes, Pattern('H', 120, 30));
  EXPECT_EQ(recorder->OpensOf(u"b.bin"), opens);
}

TEST_F(ReadPathTest, ReadsClipToTheDescriptionsLength) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 100, 150});
  Outcome tail = Read(TOTAL - 10, 100);
  EXPECT_EQ(tail.result, 0u);
  EXPECT_EQ(tail.bytes, Pattern('H', TOTAL - 10, 10));
  EXPECT_EQ(Read(TOTAL, 100).bytes.size(), 0u);
  EXPECT_EQ(Read(TOTAL + 5, 100).bytes.size(), 0u);
  // A forgotten content keeps reading through the handles still open.
  entry.runtime.forgotten.store(true);
  EXPECT_EQ(Read(0, 10).bytes, Pattern('H', 0, 10));
}

TEST_F(ReadPathTest, AMissingPieceFailsWithTheOpensError) {
  Content({{0, 100, 100}, {100, 250, 0}});
  InH({0, 150});
  temp.MakeFolder(u"h\\d");
  temp.MakeFolder(u"p\\d");
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, err::FILE_NOT_FOUND);
  EXPECT_EQ(out.bytes, Pattern('H', 0, 100));  // the present stretch before it counts
}

TEST_F(ReadPathTest, AShortPieceFileFailsWithPathNotFound) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 150});
  PutH(u"d\\b.bin", std::string(20, 'x'));
  EXPECT_EQ(Read(0, TOTAL).result, err::PATH_NOT_FOUND);
  PutH(u"d\\b.bin", "");  // a read at the end of the file is the same case
  EXPECT_EQ(Read(100, 50).result, err::PATH_NOT_FOUND);
}

TEST_F(ReadPathTest, AnotherFailedReadKeepsItsCode) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 100, 150});
  os.faults.Fail(Rule(OsCall::ReadOverlapped, err::READ_FAULT, 1, u"", true));
  EXPECT_EQ(Read(0, TOTAL).result, err::READ_FAULT);
  os.faults.ClearFaults();
  os.faults.Fail(Rule(OsCall::ReadOverlapped, err::READ_FAULT));
  EXPECT_EQ(Read(0, TOTAL).result, err::READ_FAULT);
}

TEST_F(ReadPathTest, PresentBytesComeFromTheHFolderFirstAndPendingOnesFromThePFolder) {
  Content({{0, TOTAL, 100}});
  InH({0, 100, 150});
  InP({100, 150});
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, Pattern('H', 0, 100) + Pattern('P', 100, 250));
  EXPECT_EQ(Available(), 0u);
}

// A piece file one folder refuses and the other lacks fails with the refusal: "file not
// found" would send the host looking for a file that is there. Present bytes try the h
// folder first, then the p folder.
TEST_F(ReadPathTest, APieceRefusedInOneFolderAndMissingInTheOtherGivesTheRefusal) {
  struct Case {
    const char* what;
    char folder;  // where the file is: 'H', 'P' or none
    std::uint32_t refusal;
    std::uint32_t result;
  } cases[] = {
      {"h refuses, p lacks it", 'H', err::ACCESS_DENIED, err::ACCESS_DENIED},
      {"h lacks it, p refuses", 'P', err::SHARING_VIOLATION, err::SHARING_VIOLATION},
      {"neither has it", 0, 0, err::FILE_NOT_FOUND},
  };
  Content({{0, TOTAL, TOTAL}});
  temp.MakeFolder(u"h");
  temp.MakeFolder(u"p");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    temp.Remove(u"h\\a.bin");
    temp.Remove(u"p\\a.bin");
    if (c.folder == 'H') InH({0});
    if (c.folder == 'P') InP({0});
    if (c.refusal != 0)
      os.faults.Fail(Rule(OsCall::OpenFile, c.refusal, -1, c.folder == 'H' ? u"\\h\\a.bin" : u"\\p\\a.bin"));
    EXPECT_EQ(Read(0, 10).result, c.result);
    os.faults.ClearFaults();
    ClosePieceHandles(pieces);
  }
}

// Every way a read reaches a piece file answers a denied file with the refusal (5),
// never "not found", also where the denying folder is asked first and the other one,
// which lacks the piece, answers last. (Beside the one-file form a piece the h folder
// denies is read from that form.) Root overrides a file's mode, so the fault layer
// denies the open.
TEST_F(ReadPathTest, EveryReadPathAnswersADeniedPieceFileWithTheRefusal) {
  enum Path { CURRENT_PIECE, WHOLE_PIECE, KEPT, KEPT_REOPENED, UNBUFFERED };
  struct Case {
    const char* what;
    Path path;
    std::uint64_t piece;  // the denied piece: 0 is the read's first, 100 the next one
    std::uint32_t count;  // bytes read from the denied piece's start, or from 0 for piece 100
  };
  const Case cases[] = {
      {"the handle's current piece", CURRENT_PIECE, 0, 10},
      {"a piece read whole", WHOLE_PIECE, 0, 100},
      {"the next piece of a read across pieces", CURRENT_PIECE, 100, 120},
      {"a kept file's first open", KEPT, 0, 10},
      {"the next piece of a read across kept files", KEPT, 100, 120},
      {"a kept file opened again after a failed read", KEPT_REOPENED, 0, 10},
      {"an unbuffered read", UNBUFFERED, 0, 10},
  };
  struct Folders {
    const char* what;
    bool present;  // present bytes ask the h folder first, pending ones the p folder
  };
  const Folders folderCases[] = {{"h denies, p lacks", true}, {"p denies, h lacks", false}};
  for (const Case& c : cases) {
    for (const Folders& f : folderCases) {
      SCOPED_TRACE(std::string(c.what) + ", " + f.what);
      temp.Remove(u"h");
      temp.Remove(u"p");
      temp.MakeFolder(u"h\\d");
      temp.MakeFolder(u"p\\d");
      // A record per piece, so a read that fails in its second piece keeps the first.
      const std::uint32_t a = f.present ? 100 : 0, b = f.present ? 50 : 0, c3 = f.present ? 200 : 0;
      entry.pieces.clear();
      Content({{0, 100, a}, {100, 50, b}, {150, 200, c3}}, f.present ? TOTAL : 0);
      f.present ? InH({0, 100, 150}) : InP({0, 100, 150});
      // The other folder really lacks every piece; the denied one holds them all.
      pieces.readFiles.limit = c.path == KEPT || c.path == KEPT_REOPENED ? 256 : 0;
      pieces.flags = OV_GENERIC_READ | (c.path == UNBUFFERED ? OV_OPEN_UNBUFFERED_READ : 0);
      const bool deniedInH = f.present && c.path != UNBUFFERED;
      if (c.path == UNBUFFERED && f.present) {
        // Unbuffered reads ask the p folder first whatever the bytes are.
        temp.Remove(u"h");
        temp.MakeFolder(u"h\\d");
        temp.Remove(u"p");
        InP({0, 100, 150});
      }
      if (c.path == KEPT_REOPENED) {
        ASSERT_EQ(Read(0, 10).result, 0u);
        os.faults.Fail(Rule(OsCall::ReadAtWithEvent, err::READ_FAULT));
        ASSERT_EQ(Read(0, 10).result, err::READ_FAULT);  // the kept file is let go
      }
      const std::u16string denied = PieceFilePath(deniedInH ? h : p, RelativePath(Piece(c.piece)));
      os.faults.Fail(Rule(OsCall::OpenFile, err::ACCESS_DENIED, -1, denied));
      const std::uint64_t from = c.piece == 100 ? 0 : c.piece;
      const Outcome out = Read(from, c.count);
      EXPECT_EQ(out.result, err::ACCESS_DENIED);
      EXPECT_EQ(out.bytes.size(), c.piece - from);  // what came before the denied piece
      os.faults.ClearFaults();
      CloseKeptReadFiles(pieces.readFiles);
      ClosePieceHandles(pieces);
    }
  }
}

TEST_F(ReadPathTest, AllPendingMakesEveryStretchPreferThePFolder) {
  Content({{0, TOTAL, TOTAL}}, std::nullopt, true);
  InH({0, 100, 150});
  InP({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('P', 0, TOTAL));
}

TEST_F(ReadPathTest, ACompleteContentReadsPendingBytesFromTheHFolderFirst) {
  Content({{0, TOTAL, 0}}, TOTAL);
  InH({0, 100, 150});
  InP({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('H', 0, TOTAL));
  EXPECT_EQ(Available(), TOTAL);
}

TEST_F(ReadPathTest, APendingPieceFoundOnlyInTheHFolderMakesTheContentComplete) {
  Content({{0, TOTAL, 0}});
  InH({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('H', 0, TOTAL));
  EXPECT_EQ(Available(), TOTAL);
}

TEST_F(ReadPathTest, APendingPieceFoundOnlyInThePFolderMakesTheContentIncomplete) {
  Content({{0, TOTAL, 0}}, TOTAL);
  InP({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('P', 0, TOTAL));
  EXPECT_EQ(Available(), TOTAL - 1);
}

// The piece stays open in the handle between two calls, so the second call only adds
// the first folder to the files it has; the corrections hold there too.
TEST_F(ReadPathTest, TheCurrentPieceCorrectsTowardsComplete) {
  Content({{0, TOTAL, 0}});
  InH({100});
  EXPECT_EQ(Read(100, 10).bytes, Pattern('H', 100, 10));
  EXPECT_EQ(Available(), TOTAL);
  entry.runtime.availableLength = 0;
  pieces.triedLocations &= ~PREFER_P;
  EXPECT_EQ(Read(110, 10).bytes, Pattern('H', 110, 10));
  EXPECT_EQ(Available(), TOTAL);
}

TEST_F(ReadPathTest, TheCurrentPieceCorrectsTowardsIncomplete) {
  Content({{0, TOTAL, 0}}, TOTAL);
  InP({100});
  EXPECT_EQ(Read(100, 10).bytes, Pattern('P', 100, 10));
  EXPECT_EQ(Available(), TOTAL - 1);
  entry.runtime.availableLength = TOTAL;
  pieces.triedLocations &= ~PREFER_H;
  EXPECT_EQ(Read(110, 10).bytes, Pattern('P', 110, 10));
  EXPECT_EQ(Available(), TOTAL - 1);
}

// Between two calls inside one piece the content turns complete: the second call adds
// the h folder's file, the folder a fresh open now tries first, but goes on reading the
// pending bytes through the p file it has (the side follows the stretch, not the content).
TEST_F(ReadPathTest, APendingReadGoesOnThroughItsPFileWhenTheContentTurnedComplete) {
  Content({{0, TOTAL, 0}});
  InH({100});
  InP({100});
  EXPECT_EQ(Read(100, 10).bytes, Pattern('P', 100, 10));
  EXPECT_FALSE(IsValidHandle(pieces.hFile));
  entry.runtime.availableLength = TOTAL;
  EXPECT_EQ(Read(110, 10).bytes, Pattern('P', 110, 10));
  EXPECT_TRUE(IsValidHandle(pieces.hFile));
  EXPECT_EQ(Available(), TOTAL);
}

// The corrections move the entry's runtime value; the header image stays byte for byte
// as the description gave it, so a reader of the image sees what the file says.
TEST_F(ReadPathTest, CorrectionsLeaveTheHeaderImageAsRead) {
  Content({{0, TOTAL, 0}});
  const std::string asRead = entry.header;
  InH({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('H', 0, TOTAL));
  EXPECT_EQ(Available(), TOTAL);  // moved towards complete
  EXPECT_EQ(entry.header, asRead);
  ClosePieceHandles(pieces);
  temp.Remove(u"h\\a.bin");
  InP({0});
  EXPECT_EQ(Read(0, 10).bytes, Pattern('P', 0, 10));
  EXPECT_EQ(Available(), TOTAL - 1);  // and back
  EXPECT_EQ(entry.header, asRead);
  EXPECT_EQ(AvailableLength(HeaderBytes(entry)), 0u);
}

TEST_F(ReadPathTest, PresentStretchesNeverChangeTheAvailableLength) {
  Content({{0, TOTAL, TOTAL}});
  InP({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('P', 0, TOTAL));
  EXPECT_EQ(Available(), 0u);
  entry.runtime.availableLength = TOTAL;
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('P', 0, TOTAL));
  EXPECT_EQ(Available(), TOTAL);
}

TEST_F(ReadPathTest, ConsecutiveRecordsOfOneKindAreReadInOneGo) {
  std::vector<test::RecordSpec> records;
  for (std::uint64_t start = 0; start < TOTAL; start += 25) records.push_back({start, 25, 25});
  Content(records);
  InH({0, 100, 150});
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('H', 0, TOTAL));
  EXPECT_EQ(recorder->reads.size(), 3u);  // one per piece, not one per record
}

// Bytes that no record covers are not present: they read as pending (the p folder
// first), and the read goes on to the end instead of stopping short with success.
struct UncoveredCase {
  const char* label;
  std::vector<test::RecordSpec> records;
  std::string expected;  // every piece is in both folders, tagged by folder
};
void PrintTo(const UncoveredCase& c, std::ostream* out) { *out << c.label; }

class UncoveredBytesTest : public ReadPathTest, public ::testing::WithParamInterface<UncoveredCase> {};

TEST_P(UncoveredBytesTest, ReadAsPendingUpToTheEnd) {
  const UncoveredCase& c = GetParam();
  Content(c.records);
  InH({0, 100, 150});
  InP({0, 100, 150});
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, c.expected);
  for (std::uint64_t at : {std::uint64_t(0), std::uint64_t(99), std::uint64_t(120), std::uint64_t(149), TOTAL - 1})
    EXPECT_EQ(Read(at, 1).bytes, c.expected.substr(static_cast<std::size_t>(at), 1)) << "at " << at;
}

INSTANTIATE_TEST_SUITE_P(
    Records, UncoveredBytesTest,
    ::testing::Values(
        UncoveredCase{"AGapBetweenRecords",
                      {{0, 100, 100}, {150, 200, 200}},
                      Pattern('H', 0, 100) + Pattern('P', 100, 50) + Pattern('H', 150, 200)},
        UncoveredCase{"TheFirstRecordAfter0", {{100, 250, 250}}, Pattern('P', 0, 100) + Pattern('H', 100, 250)},
        UncoveredCase{"TheLastRecordShortOfTheEnd", {{0, 150, 150}}, Pattern('H', 0, 150) + Pattern('P', 150, 200)}),
    [](const ::testing::TestParamInfo<UncoveredCase>& item) { return std::string(item.param.label); });

TEST_F(ReadPathTest, TheWalkStopsWhereTheNextPieceDoesNotStartAtThePosition) {
  Describe({{"a.bin", 0, 100, ""}, {"c.bin", 150, 200, ""}}, {{0, TOTAL, TOTAL}});
  PutH(u"a.bin", Pattern('H', 0, 100));
  PutH(u"c.bin", Pattern('H', 150, 200));
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, Pattern('H', 0, 100));
}

TEST_F(ReadPathTest, AReadOnlyPresentPieceStaysReadableForAWritableHandle) {
  Content({{0, TOTAL, TOTAL}});
  InH({0, 100, 150});
  os.faults.Fail(Rule(OsCall::OpenFile, err::ACCESS_DENIED, 1, u"a.bin"));
  EXPECT_EQ(Read(0, 100).bytes, Pattern('H', 0, 100));
  ASSERT_EQ(recorder->OpensOf(u"a.bin"), 2);
  EXPECT_EQ(recorder->opens.back().access, fileopen::GENERIC_READ_ACCESS);
}

TEST_F(ReadPathTest, OpenFlagsOfReads) {
  Content({{0, TOTAL, 0}});
  InH({0, 100});
  InP({150});
  Read(0, 110);  // a whole piece, then one the read stops inside
  ASSERT_GE(recorder->opens.size(), 2u);
  for (const test::OpenCall& call : recorder->opens) {
    EXPECT_EQ(call.flags, fileopen::FLAG_OVERLAPPED);
    const bool inH = call.path.find(h) == 0;
    EXPECT_EQ(call.access, inH ? (OV_GENERIC_READ | OV_GENERIC_WRITE) : fileopen::GENERIC_READ_ACCESS);
  }
}

TEST_F(ReadPathTest, AWriteHandleIsNeverReadThrough) {
  Content({{0, TOTAL, 0}});
  InP({0, 100, 150});
  pieces.sectorSize = 512;
  const PieceRecord& b = Piece(100);
  ASSERT_EQ(OpenPieceForWrite(pieces, RelativePath(b), b, 512), 0u);
  const int opens = recorder->OpensOf(u"b.bin");
  EXPECT_EQ(Read(110, 20).bytes, Pattern('P', 110, 20));
  // The piece was opened again, for reading only and overlapped.
  ASSERT_EQ(recorder->OpensOf(u"b.bin"), opens + 1);
  EXPECT_EQ(recorder->opens.back().access, fileopen::GENERIC_READ_ACCESS);
  EXPECT_EQ(recorder->opens.back().flags, fileopen::FLAG_OVERLAPPED);
  EXPECT_FALSE(pieces.pFileWritable);
  EXPECT_EQ(pieces.pieceHandles.elements.count(100), 1u);  // the unfinished piece's write handle waits parked
}

TEST_F(ReadPathTest, TheThrottlePausesInProportionToTheStretch) {
  os.facts.fakeClock = true;
  recorder->ticksPerRead = 30;
  Content({{0, TOTAL, 100}});
  InH({0, 100, 150});
  InP({100, 150});
  struct Case {
    std::uint32_t percent;
    std::vector<std::uint32_t> sleeps;
  } cases[] = {{100, {30, 60}}, {50, {15, 30}}, {0, {}}};
  for (const Case& c : cases) {
    settings.readThrottle = c.percent;
    os.facts.sleeps.clear();
    EXPECT_EQ(Read(0, TOTAL).bytes.size(), TOTAL);
    EXPECT_EQ(os.facts.sleeps, c.sleeps) << c.percent;
  }
}

// Three pieces of 4096 bytes whose second piece file is missing or short. A failed
// read counts every whole record before the failure, however the records were joined
// for reading, and nothing of the record it failed in; once the piece is there, the
// next read goes on from the position that count implies.
struct FailedReadCase {
  const char* name;
  std::vector<test::RecordSpec> records;
  bool allPending;
  std::uint64_t from;
  bool shortFile;  // the second piece's file holds 100 bytes instead of none at all
  std::uint32_t result;
  std::uint32_t done;
};

void PrintTo(const FailedReadCase& c, std::ostream* out) { *out << c.name; }

class FailedReadTest : public ReadPathTest, public ::testing::WithParamInterface<FailedReadCase> {};

constexpr std::uint32_t K4 = 4096;

TEST_P(FailedReadTest, CountsTheWholeRecordsReadBeforeTheFailure) {
  const FailedReadCase& c = GetParam();
  Describe({{"a.bin", 0, K4, ""}, {"b.bin", K4, K4, ""}, {"c.bin", 2 * K4, K4, ""}}, c.records, std::nullopt,
           c.allPending);
  PutH(u"a.bin", Pattern('H', 0, K4));
  PutH(u"c.bin", Pattern('H', 2 * K4, K4));
  if (c.shortFile) PutH(u"b.bin", Pattern('H', K4, 100));
  const std::uint32_t count = static_cast<std::uint32_t>(3 * K4 - c.from);

  Outcome failed = Read(c.from, count);
  EXPECT_EQ(failed.result, c.result);
  EXPECT_EQ(failed.bytes.size(), c.done);
  EXPECT_TRUE(failed.bytes == Pattern('H', c.from, c.done));

  PutH(u"b.bin", Pattern('H', K4, K4));
  const std::uint64_t resume = cursor;
  Outcome rest = Read(resume, static_cast<std::uint32_t>(3 * K4 - resume));
  EXPECT_EQ(rest.result, 0u);
  EXPECT_TRUE(rest.bytes == Pattern('H', resume, static_cast<std::size_t>(3 * K4 - resume)));
}

const std::vector<test::RecordSpec> PRESENT = {{0, K4, K4}, {K4, K4, K4}, {2 * K4, K4, K4}};
const std::vector<test::RecordSpec> PENDING = {{0, K4, 0}, {K4, K4, 0}, {2 * K4, K4, 0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedReadTest,
    ::testing::Values(
        FailedReadCase{"PresentRecords", PRESENT, false, 0, false, err::FILE_NOT_FOUND, K4},
        FailedReadCase{"PendingRecords", PENDING, false, 0, false, err::FILE_NOT_FOUND, K4},
        FailedReadCase{"AllPending", PRESENT, true, 0, false, err::FILE_NOT_FOUND, K4},
        FailedReadCase{"FromInsideTheFirstRecord", PRESENT, false, 1000, false, err::FILE_NOT_FOUND, K4 - 1000},
        FailedReadCase{"ShortPieceFile", PRESENT, false, 0, true, err::PATH_NOT_FOUND, K4},
        FailedReadCase{"ShortPieceFileOfPendingRecords", PENDING, false, 0, true, err::PATH_NOT_FOUND, K4},
        // The first record holds the first two pieces: nothing of it counts.
        FailedReadCase{
            "InsideOneRecord", {{0, 2 * K4, 2 * K4}, {2 * K4, K4, K4}}, false, 0, false, err::FILE_NOT_FOUND, 0},
        FailedReadCase{
            "ShortInsideOneRecord", {{0, 2 * K4, 2 * K4}, {2 * K4, K4, K4}}, false, 0, true, err::PATH_NOT_FOUND, 0}),
    [](const ::testing::TestParamInfo<FailedReadCase>& item) { return std::string(item.param.name); });

// The one-file form holds the content at its own offsets.
class SingleFileReadTest : public ReadPathTest {
 protected:
  void OpenSingleFile() {
    temp.WriteFile(u"p\\whole.ppft", Pattern('S', 0, TOTAL));
    ASSERT_EQ(Os().OpenFile(PPath(u"whole.ppft"), fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                            fileopen::OPEN_EXISTING, 0, &pieces.singleFile),
              0u);
    pieces.flags |= OV_OPEN_SINGLE_FILE;
  }
};

TEST_F(SingleFileReadTest, PendingBytesComeFromTheOneFileForm) {
  Content({{0, TOTAL, 100}});
  InH({0, 100, 150});
  OpenSingleFile();
  Outcome out = Read(0, TOTAL);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, Pattern('H', 0, 100) + Pattern('S', 100, 250));
  EXPECT_TRUE(IsValidHandle(pieces.singleFile));
}

TEST_F(SingleFileReadTest, PresentBytesMissingFromTheHFolderComeFromItToo) {
  Content({{0, TOTAL, TOTAL}});
  InH({0});
  OpenSingleFile();
  EXPECT_EQ(Read(0, TOTAL).bytes, Pattern('H', 0, 100) + Pattern('S', 100, 250));
}

TEST_F(SingleFileReadTest, WithoutTheFileOpenPendingBytesCannotBeRead) {
  Content({{0, TOTAL, 0}});
  pieces.flags |= OV_OPEN_SINGLE_FILE;
  EXPECT_EQ(Read(0, 10).result, err::FILE_NOT_FOUND);
}

TEST_F(SingleFileReadTest, ItsEndEndsTheRead) {
  Content({{0, TOTAL, 0}});
  OpenSingleFile();
  temp.WriteFile(u"p\\whole.ppft", Pattern('S', 0, 200));
  Outcome out = Read(150, 200);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(out.bytes, Pattern('S', 150, 50));
}

// A read of the one-file form that brings fewer bytes than the file holds there is
// tried again for the rest once; if it still falls short the read fails.
TEST_F(SingleFileReadTest, AReadThatComesBackShortInsideTheFileIsRetriedThenFails) {
  struct Case {
    int shortReads;
    std::uint32_t result;
  } cases[] = {{1, 0}, {2, err::READ_FAULT}};
  Content({{0, TOTAL, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortReads);
    OpenSingleFile();
    os.faults.Fail(test::ShortTransfer(OsCall::ReadAt, 60, c.shortReads));
    Outcome out = Read(0, TOTAL);
    os.faults.ClearFaults();
    EXPECT_EQ(out.result, c.result);
    if (c.result == 0) {
      EXPECT_TRUE(out.bytes == Pattern('S', 0, TOTAL));
    }
    Os().CloseHandle(pieces.singleFile);
    pieces.singleFile = OS_INVALID_HANDLE;
  }
}

}  // namespace
}  // namespace orvane
