#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "piece_fixture.h"
#include "pieces/pending_write.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/read_open.h"

namespace orvane {
namespace {

using test::MiB;
using test::OsCall;
using test::Rule;
using test::ValidDataCalls;

// Every write open refuses a link at the piece file itself.
constexpr std::uint32_t NO_LINK = fileopen::FLAG_OPEN_REPARSE_POINT;
// An alignment of 1 gives handles opened with the overlapped flag (0x40000000); the tests that
// pass 512 instead get unbuffered, write-through ones (0xA0000000).
constexpr std::uint32_t OVERLAPPED_WRITE = 1;

class OpenForWriteTest : public test::PieceFixture {
 protected:
  // Returns the error code of the open, 0 for success. The start must be that of a piece given to
  // Describe before.
  std::uint32_t Open(std::uint64_t start, std::uint32_t alignment = OVERLAPPED_WRITE) {
    const PieceRecord& piece = Piece(start);
    return OpenPieceForWrite(pieces, RelativePath(piece), piece, alignment);
  }
  // Needs at least one recorded open, because it takes the last element without checking for an
  // empty list.
  const test::OpenCall& LastOpen() const { return recorder->opens.back(); }
};

TEST_F(OpenForWriteTest, TheSamePieceReusesItsHandle) {
  Describe({{"a.bin", 0, 100 * 1024, "d"}});
  ASSERT_EQ(Open(0), 0u);
  const int opens = recorder->OpensOf(u"a.bin");
  const OsHandle file = pieces.pFile;
  EXPECT_TRUE(pieces.pFileWritable);
  EXPECT_EQ(pieces.pieceLength, 100u * 1024);
  EXPECT_EQ(pieces.pieceWritten, 0u);
  // Masked, so that other location bits may be set as well without failing the test.
  EXPECT_EQ(pieces.triedLocations & PREFER_P, PREFER_P);
  pieces.pieceWritten = 4096;  // as the write-out counts it
  // The second open must leave the count at 4096. Starting again at 0, as a fresh open does, would
  // lose track of the bytes already written.
  ASSERT_EQ(Open(0), 0u);
  EXPECT_EQ(pieces.pFile, file);
  EXPECT_EQ(pieces.pieceWritten, 4096u);
  EXPECT_EQ(recorder->OpensOf(u"a.bin"), opens);
  EXPECT_TRUE(temp.Exists(u"p\\d\\a.bin"));
}

TEST_F(OpenForWriteTest, OpenFlagsFollowTheAlignmentTheSizeAndTheSettings) {
  struct Case {
    std::uint32_t alignment;
    std::uint64_t size;
    std::uint32_t writeFlags, attributes, flags;
  } cases[] = {
      {1, 1 * MiB, WRITE_FLAG_WRITE_THROUGH, 0x20, 0x40000020 | NO_LINK},
      {1, 2 * MiB, WRITE_FLAG_WRITE_THROUGH, 0x20, 0xC0000020 | NO_LINK},
      {1, 2 * MiB, 0, 0x20, 0x40000020 | NO_LINK},
      {1, 1 * MiB, 0, 0x27, 0x40000020 | NO_LINK},  // only archive and normal pass
      {1, 1 * MiB, 0, 0x80, 0x40000080 | NO_LINK},
      {512, 1 * MiB, 0, 0x20, 0xA0000020 | NO_LINK},
      {512, 2 * MiB, WRITE_FLAG_WRITE_THROUGH, 0x01, 0xA0000000 | NO_LINK},
  };
  std::uint64_t start = 0;
  std::vector<test::PieceSpec> specs;
  for (const Case& c : cases) {
    specs.push_back({"f" + std::to_string(start) + ".bin", start, c.size, "", 0, c.attributes});
    start += c.size;
  }
  Describe(specs);
  start = 0;
  for (const Case& c : cases) {
    settings.writeFlags = c.writeFlags;
    ASSERT_EQ(Open(start, c.alignment), 0u);
    EXPECT_EQ(LastOpen().flags, c.flags) << start;
    EXPECT_EQ(LastOpen().access, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS);
    start += c.size;
  }
}

TEST_F(OpenForWriteTest, MissingFoldersAreMadeAndTheSecondAttemptOpens) {
  Describe({{"a.bin", 0, 1000, "x\\y\\z"}});
  ASSERT_EQ(Open(0), 0u);
  EXPECT_EQ(recorder->OpensOf(u"a.bin"), 2);
  EXPECT_TRUE(temp.Exists(u"p\\x\\y\\z\\a.bin"));
  EXPECT_EQ(LastOpen().flags, 0x40000020u | NO_LINK);  // folders do not change the flags
}

// A file that is missing only because its folder may not be made fails with the
// folder's reason: a p folder the process cannot write in is access denied (5).
TEST_F(OpenForWriteTest, AFolderThatCannotBeMadeGivesTheFolderReason) {
  Describe({{"a.bin", 0, 1000, "x\\y"}});
  os.faults.Fail(Rule(OsCall::CreateFolder, err::ACCESS_DENIED, -1));
  EXPECT_EQ(Open(0), err::ACCESS_DENIED);
  EXPECT_EQ(recorder->OpensOf(u"a.bin"), 4);  // every attempt was made
  EXPECT_FALSE(IsValidHandle(pieces.pFile));
}

TEST_F(OpenForWriteTest, FailedAttemptsRepairAttributesAsTheErrorSays) {
  struct Case {
    const char* what;
    std::uint32_t code;
    int failures;
    std::uint32_t attributes;
    std::uint32_t result;
    int opens, attributeClears;
    std::uint32_t lastFlags;
  } cases[] = {
      {"access denied clears and drops", err::ACCESS_DENIED, 1, 0x20, 0, 2, 1, 0x40000000 | NO_LINK},
      {"access denied clears even without flags", err::ACCESS_DENIED, 2, 0x00, 0, 3, 2, 0x40000000 | NO_LINK},
      {"another error drops the flags once", err::SHARING_VIOLATION, 2, 0x20, 0, 3, 1, 0x40000000 | NO_LINK},
      {"another error without flags clears nothing", err::SHARING_VIOLATION, 1, 0x00, 0, 2, 0, 0x40000000 | NO_LINK},
      {"four failures give the last error", err::DISK_FULL, 4, 0x20, err::DISK_FULL, 4, 1, 0x40000000 | NO_LINK},
  };
  std::uint64_t start = 0;
  std::vector<test::PieceSpec> specs;
  for (const Case& c : cases) {
    specs.push_back({"g" + std::to_string(start) + ".bin", start, 1000, "", 0, c.attributes});
    start += 1000;
  }
  Describe(specs);
  start = 0;
  for (const Case& c : cases) {
    const std::u16string name = test::Widen("g" + std::to_string(start) + ".bin");
    os.faults.ClearFaults();
    os.faults.Fail(Rule(OsCall::OpenFile, c.code, c.failures, name));
    const int clearsBefore = os.faults.CallsWithPath(OsCall::SetFileAttributesAt, name);
    EXPECT_EQ(Open(start), c.result) << c.what;
    EXPECT_EQ(recorder->OpensOf(name), c.opens) << c.what;
    EXPECT_EQ(os.faults.CallsWithPath(OsCall::SetFileAttributesAt, name) - clearsBefore, c.attributeClears) << c.what;
    EXPECT_EQ(LastOpen().flags, c.lastFlags) << c.what;
    EXPECT_EQ(IsValidHandle(pieces.pFile), c.result == 0) << c.what;
    start += 1000;
  }
}

TEST_F(OpenForWriteTest, AReadOnlyPieceFileOpensAfterItsAttributesAreCleared) {
  Describe({{"ro.bin", 0, 1000, ""}});
  PutP(u"ro.bin", "old");
  ASSERT_EQ(Os().SetFileAttributesAt(PPath(u"ro.bin"), 1), 0u);  // read-only
  // Running as root the system would let the write through anyway; refuse it as a user's would be.
  os.faults.Fail(Rule(OsCall::OpenFile, err::ACCESS_DENIED, 1, u"ro.bin"));
  ASSERT_EQ(Open(0), 0u);
  std::uint32_t attributes = 0;
  // Asks the file itself through the open handle, which proves that the read-only bit is gone on
  // disk and not just that a clear was requested.
  ASSERT_EQ(Os().GetFileAttributesOf(pieces.pFile, &attributes), 0u);
  EXPECT_EQ(attributes & 1, 0u);
}

TEST_F(OpenForWriteTest, AReadHandleOfTheSamePieceIsNotTakenForWriting) {
  Describe({{"r.bin", 0, 1000, ""}});
  PutP(u"r.bin", "present");
  ASSERT_EQ(OpenPieceForRead(pieces, u"r.bin", /*pending=*/true, 0), 0u);
  ASSERT_TRUE(IsValidHandle(pieces.pFile));
  EXPECT_FALSE(pieces.pFileWritable);
  ASSERT_EQ(Open(0), 0u);
  EXPECT_TRUE(pieces.pFileWritable);
  EXPECT_EQ(recorder->OpensOf(u"r.bin"), 2);
  EXPECT_EQ(LastOpen().access, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS);
}

TEST_F(OpenForWriteTest, MovingOnClosesTheReadFileOfTheOtherPieceAndParksItsWriteHandle) {
  Describe({{"a.bin", 0, 1000, ""}, {"b.bin", 1000, 1000, ""}});
  PutH(u"a.bin", std::string(1000, 'a'));
  ASSERT_EQ(OpenPieceForRead(pieces, u"a.bin", /*pending=*/false, 0), 0u);
  ASSERT_TRUE(IsValidHandle(pieces.hFile));
  ASSERT_EQ(Open(0), 0u);  // the same piece: its h-folder read handle may stay
  EXPECT_TRUE(IsValidHandle(pieces.hFile));
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  ASSERT_EQ(Open(1000), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle) - closesBefore, 1);  // a's read handle
  EXPECT_EQ(pieces.hFile, OS_INVALID_HANDLE);
  EXPECT_EQ(pieces.currentPieceStart, 1000u);
  EXPECT_EQ(pieces.pieceHandles.elements.count(0), 1u);  // a is not written to its end yet
  ASSERT_EQ(Open(0), 0u);                                // and is not opened again
  EXPECT_EQ(recorder->OpensOf(u"a.bin"), 2);
}

TEST_F(OpenForWriteTest, ALargeUnfinishedPieceStaysParkedWhileAnotherIsWritten) {
  settings.sparse = 2;  // keeps the big files empty
  settings.smallFileBytes = 2 * MiB;
  Describe({{"A.bin", 0, 16 * MiB, ""}, {"B.bin", 16 * MiB, 4 * MiB, ""}});
  ASSERT_EQ(Open(0), 0u);
  const OsHandle fileA = pieces.pFile;
  // Only the count moves, no bytes are written. With 8 of 16 MiB done the piece is unfinished,
  // which is what gets it parked at the next open.
  pieces.pieceWritten += 8 * MiB;  // the first half of A went out
  ASSERT_EQ(Open(16 * MiB), 0u);
  ASSERT_EQ(pieces.pieceHandles.elements.size(), 1u);
  EXPECT_EQ(pieces.pieceHandles.elements.at(0).written, 8 * MiB);
  pieces.pieceWritten += 4 * MiB;  // all of B
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  ASSERT_EQ(Open(0), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle) - closesBefore, 1);  // B, written completely
  // A comes back from the parked handles with its file and count, and its entry leaves the table;
  // the single open of A.bin confirms that nothing was reopened.
  EXPECT_EQ(pieces.pFile, fileA);
  EXPECT_EQ(pieces.pieceWritten, 8 * MiB);
  EXPECT_EQ(pieces.pieceLength, 16 * MiB);
  EXPECT_EQ(pieces.currentPieceStart, 0u);
  EXPECT_TRUE(pieces.pieceHandles.elements.empty());
  EXPECT_EQ(recorder->OpensOf(u"A.bin"), 1);
}

TEST_F(OpenForWriteTest, AWriteStillRunningKeepsItsFileUntilItIsWaitedFor) {
  settings.sparse = 2;
  Describe({{"A.bin", 0, 16 * MiB, ""}, {"B.bin", 16 * MiB, 1000, ""}});
  ASSERT_EQ(Open(0), 0u);
  const OsHandle fileA = pieces.pFile;
  // An overlapped write-out of 5 bytes into A, outstanding.
  pieces.writeBuffer.assign(sizeof(PendingWrite) + 5, 0);
  // The buffer holds the PendingWrite followed directly by its 5 data bytes. It must not be
  // resized while the write runs, as both the system and pendingIo point into it.
  PendingWrite* pending = new (pieces.writeBuffer.data()) PendingWrite();
  pending->overlapped.event = pieces.ioEvent;
  pending->file = fileA;
  pending->pieceSize = 16 * MiB;
  // Both counts include the 5 bytes already, before the write is known to be done.
  pending->writtenCount = pieces.pieceWritten = 5;
  pending->dataLength = 5;
  std::memcpy(pending->Data(), "AAAAA", 5);
  pieces.pendingIo = pending;
  pieces.pendingPieceStart = 0;
  std::uint32_t issued = Os().WriteOverlapped(fileA, pending->Data(), 5, &pending->overlapped);
  // An overlapped write may finish at once (0) or go on in the background (IO_PENDING); the test
  // must hold for both.
  ASSERT_TRUE(issued == 0 || issued == err::IO_PENDING);

  // Moving to B has to wait for A's write first. Parking or closing A earlier would leave a
  // running write without an owner.
  ASSERT_EQ(Open(16 * MiB), 0u);
  EXPECT_EQ(pieces.pendingIo, nullptr);
  ASSERT_EQ(pieces.pieceHandles.elements.count(0), 1u);  // parked once its write was done
  EXPECT_EQ(pieces.pieceHandles.elements.at(0).file, fileA);
  EXPECT_EQ(pieces.pieceHandles.elements.at(0).written, 5u);
  EXPECT_EQ(FileInP(u"A.bin"), "AAAAA");
}

// ---- sizing ---------------------------------------------------------------------

class FileSizingTest : public OpenForWriteTest {};

TEST_F(FileSizingTest, SparseOrExtendedBySettingAndFolders) {
  struct Case {
    const char* what;
    std::int32_t sparse;
    bool otherDrive;
    bool markFails;
    bool madeSparse;
  } cases[] = {
      {"sparse=1, same first character: extended", 1, false, false, false},
      {"sparse=1, h on D, p elsewhere: sparse", 1, true, false, true},
      {"sparse=2: always sparse", 2, false, false, true},
      {"sparse=0: never sparse", 0, true, false, false},
      {"a failed sparse control falls back to extending", 2, false, true, false},
  };
  std::vector<test::PieceSpec> specs;
  for (int i = 0; i < 5; ++i) specs.push_back({"s" + std::to_string(i) + ".bin", i * 20 * MiB, 20 * MiB, ""});
  Describe(specs);
  int i = 0;
  for (const Case& c : cases) {
    settings.sparse = c.sparse;
    // With sparse=1 the choice depends on whether the h and p folders start with the same
    // character, so a path on D makes them differ.
    entry.h = c.otherDrive ? u"D:\\store\\h" : h;
    os.faults.ClearFaults();
    if (c.markFails) os.faults.Fail(Rule(OsCall::MarkSparse, err::INVALID_FUNCTION));
    ValidDataCalls().clear();
    const int marksBefore = os.faults.Calls(OsCall::MarkSparse);
    ASSERT_EQ(Open(i * 20 * MiB), 0u) << c.what;
    const std::u16string name = test::Widen("s" + std::to_string(i) + ".bin");
    // Whether sparse marking is tried, not whether it works: the failing case still counts one
    // call and then gets extended.
    const bool asked = c.sparse >= 2 || (c.otherDrive && c.sparse == 1);
    EXPECT_EQ(os.faults.Calls(OsCall::MarkSparse) - marksBefore, asked ? 1 : 0) << c.what;
    EXPECT_EQ(SizeOfP(name), c.madeSparse ? 0 : 20 * MiB) << c.what;
    if (c.madeSparse) {
      EXPECT_TRUE(ValidDataCalls().empty()) << c.what;
    } else {
      ASSERT_EQ(ValidDataCalls().size(), 1u) << c.what;
      // The valid length is set one byte short of the new file size.
      EXPECT_EQ(ValidDataCalls()[0].length, 20 * MiB - 1) << c.what;
    }
    ++i;
  }
}

TEST_F(FileSizingTest, AFileWithinAClusterOfItsSizeOrAlreadySparseIsLeftAlone) {
  Describe({{"near.bin", 0, 100000, ""},
            {"far.bin", 100000, 100000, ""},
            {"sp.bin", 200000, 100000, ""},
            {"tiny.bin", 300000, 1000, ""}});
  PutP(u"near.bin", std::string(100000 - 4095, 'n'));
  PutP(u"far.bin", std::string(100000 - 4096, 'f'));
  ASSERT_EQ(Open(0), 0u);
  EXPECT_EQ(SizeOfP(u"near.bin"), 100000u - 4095);
  ASSERT_EQ(Open(100000), 0u);
  EXPECT_EQ(SizeOfP(u"far.bin"), 100000u);
  // Makes the opened file report itself as sparse, so it is left at 0 bytes although it is far
  // from its size. Reset below, or tiny.bin would pass for the same reason.
  recorder->extraAttributes = fileopen::ATTRIBUTE_SPARSE;
  ASSERT_EQ(Open(200000), 0u);
  EXPECT_EQ(SizeOfP(u"sp.bin"), 0u);
  recorder->extraAttributes = 0;
  ASSERT_EQ(Open(300000), 0u);  // 0 plus a cluster is more than 1000 bytes
  EXPECT_EQ(SizeOfP(u"tiny.bin"), 0u);
  EXPECT_EQ(ValidDataCalls().size(), 1u);
}

TEST_F(FileSizingTest, AnUnbufferedHandleRoundsTheNewEndToWholeSectors) {
  Describe({{"u.bin", 0, 1000100, ""}});
  pieces.sectorSize = 512;
  pieces.clusterSize = 4096;
  ASSERT_EQ(Open(0, 512), 0u);
  // 1000100 bytes take 1953.3 sectors of 512, so the end goes to 1954 * 512 = 1000448. An
  // unbuffered handle can only move its pointer to whole sectors.
  EXPECT_EQ(SizeOfP(u"u.bin"), 1000448u);
  ASSERT_EQ(ValidDataCalls().size(), 1u);
  EXPECT_EQ(ValidDataCalls()[0].length, 1000447u);
}

TEST_F(FileSizingTest, AFailedPointerMoveSkipsTheRestAndIsLogged) {
  Describe({{"pf.bin", 0, 20 * MiB, "d"}});
  PutP(u"d\\pf.bin", "keep me");
  os.faults.Fail(Rule(OsCall::SetFilePointer, err::INVALID_PARAMETER));
  ASSERT_EQ(Open(0), 0u);
  // Setting the end after a failed move would cut the file at the old pointer, position 0 of a
  // fresh handle, and lose its content.
  EXPECT_EQ(os.faults.Calls(OsCall::SetEndOfFile), 0);
  EXPECT_TRUE(ValidDataCalls().empty());
  EXPECT_EQ(FileInP(u"d\\pf.bin"), "keep me");
  // The position is logged in hex as high and low halves, 20 MiB being 0:1400000, followed by the
  // error, the piece's attributes and the open flags.
  const std::string expected = test::Utf8(SystemPathText(PPath(u"d\\pf.bin"))) +
                               " -- setfilepointer(0:1400000), err(87), f(20), o(40000020)\r\n";
  EXPECT_NE(ErrorLog().find(expected), std::string::npos) << ErrorLog();
}

TEST_F(FileSizingTest, SizingFailuresAccumulateInOneLogTextAndDoNotFailTheOpen) {
  Describe({{"vf.bin", 0, 20 * MiB, ""}});
  // Unlike a failed pointer move, a failed end of file does not stop the next step, so both
  // failures are logged.
  os.faults.Fail(Rule(OsCall::SetEndOfFile, err::DISK_FULL));
  volume.validData = false;  // a system without valid-data marking
  ASSERT_EQ(Open(0), 0u);
  EXPECT_TRUE(IsValidHandle(pieces.pFile));
  const std::string path = test::Utf8(SystemPathText(PPath(u"vf.bin")));  // as the system writes paths
  const std::string first = " -- setendoffile(filepointer -- 0:1400000), err(112), f(20), o(40000020)";
  const std::string second = " -- expand size(0:1400000 - 1), err(1), f(20), o(40000020)";
  const std::string log = ErrorLog();
  EXPECT_NE(log.find(path + first + "\r\n"), std::string::npos) << log;
  // The second entry repeats the first failure before adding its own, because the text grows
  // within one open.
  EXPECT_NE(log.find(path + first + second + "\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane
