/*
 * Exercises the life of a piece's write handle: in use, behind an outstanding overlapped write,
 * parked in the cache by the piece's start, taken back or closed. The tests open real files
 * through the OS layer and mostly judge ownership by the number of CloseHandle calls, counted from
 * just before the step under test. Parking and finishing a write work on the same HandlePieces
 * object, so a handle that FinishPendingWrite parks shows up in the cache the earlier tests drive
 * directly. A write has to be issued before it is finished, and finished before the next one is
 * issued.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "piece_fixture.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"

namespace orvane {
namespace {

using test::MiB;
using test::OsCall;
using test::Rule;

class PieceHandleCacheTest : public test::PieceFixture {
 protected:
  // A real open file to park.
  OsHandle NewFile(const std::u16string& name) {
    // OPEN_ALWAYS with SHARE_ALL lets a test open one name twice and get two separate handles,
    // which the duplicate-start test relies on.
    OsHandle file = OS_INVALID_HANDLE;
    EXPECT_EQ(Os().OpenFile(PPath(name), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                            fileopen::SHARE_ALL, fileopen::OPEN_ALWAYS, fileopen::FLAG_OVERLAPPED, &file),
              0u);
    return file;
  }

  // Opens a file named after the start and hands it to the cache. ParkHandle takes ownership and
  // resets the caller's variable, also when it closes the handle as a duplicate, so the caller
  // must not close it again.
  void Park(std::uint64_t start, std::uint64_t size, std::uint64_t written = 0) {
    OsHandle file = NewFile(u"f" + test::Widen(std::to_string(start)));
    ParkHandle(cache(), file, start, size, written);
    EXPECT_EQ(file, OS_INVALID_HANDLE);
  }

  PieceHandleCache& cache() { return pieces.pieceHandles; }
};

// With a limit of 3, the fourth parking has to push one handle out. The two 10 MiB pieces are the
// smallest, and of these the one at 50 MiB goes although it was parked after the one at 100 MiB:
// the start decides, not the age.
TEST_F(PieceHandleCacheTest, EvictsTheSmallestAndAmongEqualSizesTheLowestStart) {
  cache().limit = 3;
  Park(0, 40 * MiB);
  Park(100 * MiB, 10 * MiB);
  Park(50 * MiB, 10 * MiB);
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  Park(200 * MiB, 30 * MiB);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 1);
  ASSERT_EQ(cache().elements.size(), 3u);
  EXPECT_EQ(cache().elements.count(50 * MiB), 0u);
  EXPECT_EQ(cache().elements.count(100 * MiB), 1u);
}

TEST_F(PieceHandleCacheTest, ANegativeLimitNeverEvicts) {
  cache().limit = -1;
  // The starts run from 0 to 40 MiB in steps of 10, so no parking is turned away as a duplicate
  // and the count of five depends on the limit alone.
  for (int i = 0; i < 5; ++i) Park(i * 10 * MiB, 10 * MiB);
  EXPECT_EQ(cache().elements.size(), 5u);
}

// Also with the node of a handle taken earlier kept for reuse, which both parkings go through.
TEST_F(PieceHandleCacheTest, ASecondHandleForTheSameStartIsClosedAndTheFirstStays) {
  for (bool spareNode : {false, true}) {
    SCOPED_TRACE(spareNode ? "a spare node" : "no spare node");
    if (spareNode) {
      // The start and written count differ from those parked below, so values left over in a
      // reused node would show in the checks of start and written.
      Park(7 * MiB, 16 * MiB, 1);
      OsHandle taken = OS_INVALID_HANDLE;
      std::uint64_t written = 0;
      ASSERT_TRUE(TakeParkedHandle(cache(), 7 * MiB, &taken, &written));
      // A taken handle belongs to the taker; emptying the cache would no longer close it.
      EXPECT_EQ(Os().CloseHandle(taken), 0u);
    }
    Park(0, 16 * MiB, 5);
    const OsHandle first = cache().elements.at(0).file;
    const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
    Park(0, 16 * MiB, 9);
    EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 1);
    ASSERT_EQ(cache().elements.size(), 1u);
    EXPECT_EQ(cache().elements.at(0).file, first);
    EXPECT_EQ(cache().elements.at(0).start, 0u);
    EXPECT_EQ(cache().elements.at(0).written, 5u);
    // Leaves nothing at start 0, so the first parking of the next round is the one that is kept.
    EmptyPieceHandleCache(cache());
  }
}

TEST_F(PieceHandleCacheTest, TakingHandsBackOnlyAnExactStartWithoutClosing) {
  Park(10 * MiB, 16 * MiB, 123);
  OsHandle file = OS_INVALID_HANDLE;
  std::uint64_t written = 0;
  // One byte past the start still lies inside the parked piece, yet it is a miss. Misses leave the
  // entry in place, as the exact take below shows.
  EXPECT_FALSE(TakeParkedHandle(cache(), 10 * MiB + 1, &file, &written));
  EXPECT_FALSE(TakeParkedHandle(cache(), 0, &file, &written));
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  ASSERT_TRUE(TakeParkedHandle(cache(), 10 * MiB, &file, &written));
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore);
  EXPECT_EQ(written, 123u);
  EXPECT_TRUE(cache().elements.empty());
  EXPECT_EQ(Os().CloseHandle(file), 0u);  // still open
}

TEST_F(PieceHandleCacheTest, EmptyingClosesEveryParkedHandle) {
  Park(0, 16 * MiB);
  Park(16 * MiB, 16 * MiB);
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  EmptyPieceHandleCache(cache());
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 2);
  EXPECT_TRUE(cache().elements.empty());
}

TEST_F(PieceHandleCacheTest, ClosingPieceHandlesKeepsTheOneFileForm) {
  pieces.hFile = NewFile(u"primary");
  pieces.singleFile = NewFile(u"single");
  // The start and the tried folders belong to the closed piece. Left set, a folder marked as tried
  // would end the search there for the next piece.
  pieces.currentPieceStart = 77;
  pieces.triedLocations = PREFER_H | PREFER_P;
  pieces.flags |= OV_OPEN_SINGLE_FILE;
  const OsHandle single = pieces.singleFile;
  ClosePieceHandles(pieces);
  EXPECT_EQ(pieces.hFile, OS_INVALID_HANDLE);
  EXPECT_EQ(pieces.singleFile, single);
  EXPECT_EQ(pieces.currentPieceStart, 0u);
  EXPECT_EQ(pieces.triedLocations, 0u);

  // The second round clears the flag: the one-file form's handle stays open with or without it.
  pieces.flags &= ~OV_OPEN_SINGLE_FILE;
  pieces.pFile = NewFile(u"p-folder");
  ClosePieceHandles(pieces);
  EXPECT_EQ(pieces.pFile, OS_INVALID_HANDLE);
  EXPECT_EQ(pieces.singleFile, single);
}

// A write as the overlapped write-out leaves it outstanding.
class PendingWriteTest : public PieceHandleCacheTest {
 protected:
  // Puts the write's record and its bytes in one buffer and starts the write. `written` is the
  // piece's count that FinishPendingWrite weighs against `pieceSize` to choose between parking and
  // closing.
  PendingWrite* Issue(OsHandle file, const std::string& bytes, std::uint64_t pieceStart, std::uint64_t pieceSize,
                      std::uint64_t written) {
    // The running write uses both the overlapped structure and the data in this buffer, so it must
    // not be reassigned before FinishPendingWrite has waited.
    pieces.writeBuffer.assign(sizeof(PendingWrite) + bytes.size(), 0);
    PendingWrite* pending = new (pieces.writeBuffer.data()) PendingWrite();
    pending->overlapped.event = pieces.ioEvent;
    pending->file = file;
    pending->pieceSize = pieceSize;
    pending->writtenCount = written;
    pending->dataLength = static_cast<std::uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), pending->Data());
    pieces.pendingIo = pending;
    pieces.pendingPieceStart = pieceStart;
    pieces.pendingPath = u"dir\\piece.bin";
    // The write may complete at once or stay pending; both count as issued, and the outcome is
    // collected by FinishPendingWrite.
    std::uint32_t result = Os().WriteOverlapped(file, pending->Data(), pending->dataLength, &pending->overlapped);
    EXPECT_TRUE(result == 0 || result == err::IO_PENDING) << result;
    return pending;
  }
};

// The file written to is still the handle's own pFile, so finishing neither parks nor closes it,
// though only 5 of 100 bytes are written.
TEST_F(PendingWriteTest, TheCurrentWriteHandleStaysAfterTheWait) {
  pieces.pFile = NewFile(u"a.bin");
  pieces.pFileWritable = true;
  Issue(pieces.pFile, "hello", 0, 100, 5);
  FinishPendingWrite(pieces);
  EXPECT_EQ(pieces.pendingIo, nullptr);
  EXPECT_EQ(pieces.pendingPieceStart, 0u);
  EXPECT_TRUE(IsValidHandle(pieces.pFile));
  EXPECT_EQ(FileInP(u"a.bin"), "hello");
  EXPECT_EQ(pieces.pendingError, 0u);
  FinishPendingWrite(pieces);  // nothing outstanding: nothing happens
}

TEST_F(PendingWriteTest, AfterAMoveAnUnfinishedPieceIsParkedOfAnySizeAndAFinishedOneClosed) {
  // A piece counts as unfinished while written is below size: 1 of 8 MiB - 1 is parked, 0x10000 of
  // 0x10000 is closed, and a count past the end, 200 of 100, is closed too.
  struct Case {
    std::uint64_t size, written;
    bool parked;
  } cases[] = {{16 * MiB, 8 * MiB, true}, {16 * MiB, 16 * MiB, false}, {8 * MiB - 1, 1, true},
               {0x10000, 0, true},        {0x10000, 0x10000, false},   {100, 200, false}};
  for (const Case& c : cases) {
    OsHandle file = NewFile(u"b.bin");
    Issue(file, "x", 32 * MiB, c.size, c.written);
    pieces.pFile = OS_INVALID_HANDLE;  // the handle moved on to another piece
    const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
    FinishPendingWrite(pieces);
    EXPECT_EQ(cache().elements.count(32 * MiB), c.parked ? 1u : 0u) << c.size;
    EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + (c.parked ? 0 : 1)) << c.size;
    if (c.parked) {
      EXPECT_EQ(cache().elements.at(32 * MiB).written, c.written);
    }
    // Every case uses the start 32 MiB; a handle left there would make the next parking a
    // duplicate, which is closed.
    EmptyPieceHandleCache(cache());
  }
}

TEST_F(PendingWriteTest, AFailedCompletionIsKeptForTheHostAndLogged) {
  pieces.pFile = NewFile(u"c.bin");
  pieces.pFileWritable = true;
  // The fault strikes at completion, so Issue still sees the write accepted and the error surfaces
  // only in the wait.
  os.faults.Fail(Rule(OsCall::WriteOverlapped, err::DISK_FULL, 1, u"", true));
  Issue(pieces.pFile, "data", 0, 100, 4);
  FinishPendingWrite(pieces);
  EXPECT_EQ(pieces.pendingError, err::DISK_FULL);
  // The log names pendingPath, not the file actually opened, and gives the code in decimal.
  EXPECT_NE(ErrorLog().find("\t" + test::Utf8(SystemPathText(u"dir\\piece.bin")) + " -- write err(112)!\r\n"),
            std::string::npos)
      << ErrorLog();

  // A later failure does not replace the first one not yet reported.
  os.faults.ClearFaults();
  os.faults.Fail(Rule(OsCall::WriteOverlapped, err::ACCESS_DENIED, 1, u"", true));
  Issue(pieces.pFile, "more", 0, 100, 8);
  FinishPendingWrite(pieces);
  EXPECT_EQ(pieces.pendingError, err::DISK_FULL);
}

TEST_F(PendingWriteTest, AShortWriteIsAFailure) {
  pieces.pFile = NewFile(u"d.bin");
  pieces.pFileWritable = true;
  Issue(pieces.pFile, "four", 0, 100, 4);
  // The wait itself succeeds but reports 2 of the 4 bytes, which is turned into a write fault.
  recorder->reportDone = 2;
  FinishPendingWrite(pieces);
  EXPECT_EQ(pieces.pendingError, err::WRITE_FAULT);
  EXPECT_NE(ErrorLog().find(test::Utf8(SystemPathText(u"dir\\piece.bin")) + " -- write err(29)!"), std::string::npos);
}

TEST_F(PendingWriteTest, ClosingPieceHandlesLeavesTheFileOfARunningWriteToIt) {
  pieces.pFile = NewFile(u"e.bin");
  pieces.pFileWritable = true;
  Issue(pieces.pFile, "e", 0, 1, 1);  // the piece's last byte: nothing to park it for
  ClosePieceHandles(pieces);
  EXPECT_EQ(pieces.pFile, OS_INVALID_HANDLE);
  // Counted after ClosePieceHandles, so the one close expected below is the one made by finishing
  // the write.
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  FinishPendingWrite(pieces);  // waits on a file still open, then closes it
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 1);
  EXPECT_EQ(pieces.pendingError, 0u);
  EXPECT_EQ(FileInP(u"e.bin"), "e");
}

// The one tear-down every owner of the piece state uses: the write in flight lands,
// and every file the object holds is closed once, the one-file form included.
TEST_F(PendingWriteTest, TearingDownFinishesTheWriteAndClosesEveryFile) {
  pieces.hFile = NewFile(u"h-side.bin");
  pieces.pFile = NewFile(u"p-side.bin");
  pieces.singleFile = NewFile(u"whole.ppft");
  Park(32 * MiB, 16 * MiB);
  // With 5 of 100 bytes written the piece is unfinished, so finishing the write can park this
  // handle; the cache must be emptied after that for the file to be closed too.
  Issue(NewFile(u"moved.bin"), "bytes", 64 * MiB, 100, 5);  // its file is no longer current
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);

  TearDownHandlePieces(pieces);
  EXPECT_EQ(FileInP(u"moved.bin"), "bytes");
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 6);  // five files and the event
  EXPECT_EQ(pieces.pendingIo, nullptr);
  for (OsHandle file : {pieces.hFile, pieces.pFile, pieces.singleFile, pieces.ioEvent})
    EXPECT_FALSE(IsValidHandle(file));
  EXPECT_TRUE(cache().elements.empty());
  EXPECT_TRUE(pieces.writeBuffer.empty());

  TearDownHandlePieces(pieces);  // a second tear-down finds nothing left to close
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), closesBefore + 6);
}

}  // namespace
}  // namespace orvane
