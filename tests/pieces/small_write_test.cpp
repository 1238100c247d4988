#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "piece_fixture.h"
#include "pieces/piece_files.h"
#include "pieces/small_write.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"
#include "registry/completion_round.h"
#include "support/alloc_fault.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::MiB;
using test::OsCall;
using test::Rule;

// Every write open refuses a link at the piece file itself.
constexpr std::uint32_t NO_LINK = fileopen::FLAG_OPEN_REPARSE_POINT;
constexpr std::uint32_t PIECE_TIME = 0x5F000000;

class SmallWriteTest : public test::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    ASSERT_EQ(Os().CreateCompletionPort(&completion.port), 0u);  // closed with `completion`
    port = completion.port;
    pieces.sectorSize = 512;
  }

  std::uint32_t Write(std::uint64_t start, const std::string& bytes) {
    const PieceRecord& piece = Piece(start);
    return WriteSmallPieceWhole(pieces, RelativePath(piece), piece, bytes.data(),
                                static_cast<std::uint32_t>(bytes.size()));
  }

  // What the completion thread does with the one packet of the write.
  void FinishOnCompletionThread() {
    CompletionRound(port, nullptr);
    EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
  }

  OsHandle port = OS_INVALID_HANDLE;
};

TEST_F(SmallWriteTest, AnUnbufferedPieceIsWrittenInWholeSectorsAndCutBackToItsSize) {
  settings.writeFlags = WRITE_FLAG_UNBUFFERED_SMALL;
  Describe({{"s.bin", 0, 1000, "sub", PIECE_TIME}});
  const std::string bytes = test::Pattern('a', 0, 1000);
  ASSERT_EQ(Write(0, bytes), err::IO_PENDING);
  ASSERT_EQ(recorder->writes.size(), 1u);
  EXPECT_EQ(recorder->writes[0].count, 1024u);
  EXPECT_EQ(recorder->writes[0].offset, 0u);
  EXPECT_EQ(recorder->opens.back().flags, 0xE0000020u | NO_LINK);  // overlapped, unbuffered, write-through, archive
  EXPECT_EQ(recorder->OpensOf(u"s.bin"), 2);                       // the missing folder first
  FinishOnCompletionThread();
  EXPECT_EQ(FileInP(u"sub\\s.bin"), bytes);
  EXPECT_EQ(test::LastWriteSeconds(PPath(u"sub\\s.bin")), PIECE_TIME);
  EXPECT_EQ(pieces.smallWrites->WaitAndTakeFailure(), 0u);
  EXPECT_FALSE(IsValidHandle(pieces.pFile));  // the handle never sees the file
}

// The second write of a handle gets the first one's buffer back; the bytes past its
// piece must still go out as zeros, not as what the longer first piece left there.
TEST_F(SmallWriteTest, AReusedBufferStillWritesZerosPastThePiece) {
  settings.writeFlags = WRITE_FLAG_UNBUFFERED_SMALL;
  recorder->endOfFileInfoDoesNothing = true;  // leaves the rounding
  Describe({{"long.bin", 0, 1000, ""}, {"short.bin", 1000, 600, ""}});
  ASSERT_EQ(Write(0, std::string(1000, 'L')), err::IO_PENDING);
  FinishOnCompletionThread();
  const int reservesBefore = os.faults.Calls(OsCall::ReserveMemory);
  ASSERT_EQ(Write(1000, std::string(600, 's')), err::IO_PENDING);
  EXPECT_EQ(os.faults.Calls(OsCall::ReserveMemory), reservesBefore);  // no fresh memory
  FinishOnCompletionThread();
  EXPECT_EQ(FileInP(u"short.bin"), std::string(600, 's') + std::string(424, '\0'));
}

TEST_F(SmallWriteTest, WithoutEndOfFileInformationATrimFileCutsItBack) {
  settings.writeFlags = WRITE_FLAG_UNBUFFERED_SMALL;
  volume.endOfFileInfo = false;
  Describe({{"t.bin", 0, 1000, "", PIECE_TIME}});
  ASSERT_EQ(Write(0, std::string(1000, 't')), err::IO_PENDING);
  ASSERT_EQ(recorder->OpensOf(u"t.bin"), 2);  // the file, then the buffered trim handle
  EXPECT_EQ(recorder->opens.back().flags, NO_LINK);
  FinishOnCompletionThread();
  EXPECT_EQ(SizeOfP(u"t.bin"), 1000u);
  EXPECT_EQ(test::LastWriteSeconds(PPath(u"t.bin")), PIECE_TIME);
}

TEST_F(SmallWriteTest, LargeAveragePiecesAreWrittenBufferedAtTheirExactSize) {
  // An average piece of 128 KiB or more: the unit is 1.
  Describe({{"small.bin", 0, 1000, ""}, {"big.bin", 1000, 1 * MiB, ""}});
  ASSERT_EQ(Write(0, std::string(1000, 'b')), err::IO_PENDING);
  ASSERT_EQ(recorder->writes.size(), 1u);
  EXPECT_EQ(recorder->writes[0].count, 1000u);
  EXPECT_EQ(recorder->opens.back().flags, 0x40000020u | NO_LINK);
  EXPECT_EQ(recorder->OpensOf(u"small.bin"), 1);  // no trim handle
  FinishOnCompletionThread();
  EXPECT_EQ(SizeOfP(u"small.bin"), 1000u);
}

TEST_F(SmallWriteTest, SmallAveragePiecesUseTheSectorSize) {
  Describe({{"a.bin", 0, 1000, ""}, {"b.bin", 1000, 1000, ""}});
  ASSERT_EQ(Write(1000, std::string(1000, 'c')), err::IO_PENDING);
  EXPECT_EQ(recorder->writes.at(0).count, 1024u);
  FinishOnCompletionThread();
  EXPECT_EQ(SizeOfP(u"b.bin"), 1000u);
}

TEST_F(SmallWriteTest, AFailedPortTieFailsTheWriteAndClosesTheFile) {
  Describe({{"p.bin", 0, 1000, ""}});
  os.faults.Fail(Rule(OsCall::AssociateWithPort, err::INVALID_PARAMETER));
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  EXPECT_EQ(Write(0, std::string(1000, 'p')), err::INVALID_PARAMETER);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle) - closesBefore, 1);
  EXPECT_TRUE(recorder->writes.empty());
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
}

TEST_F(SmallWriteTest, AWriteRefusedAtOnceGivesBackItsSlotAndEverythingItMade) {
  settings.writeFlags = WRITE_FLAG_UNBUFFERED_SMALL;
  volume.endOfFileInfo = false;  // so a trim handle is made as well
  Describe({{"w.bin", 0, 1000, ""}});
  os.faults.Fail(Rule(OsCall::WriteOverlapped, err::DISK_FULL));
  const int closesBefore = os.faults.Calls(OsCall::CloseHandle);
  EXPECT_EQ(Write(0, std::string(1000, 'w')), err::DISK_FULL);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle) - closesBefore, 2);
  EXPECT_EQ(os.faults.Calls(OsCall::ReleaseMemory), 1);
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
  EXPECT_EQ(pieces.smallWrites->WaitAndTakeFailure(), 0u);  // reported by the result, not twice
  // The slot is free: the next small write does not wait.
  ASSERT_EQ(Write(0, std::string(1000, 'w')), err::IO_PENDING);
  FinishOnCompletionThread();
}

TEST_F(SmallWriteTest, NoBufferMeansNotEnoughMemory) {
  Describe({{"m.bin", 0, 1000, ""}});
  os.faults.Fail(Rule(OsCall::CommitMemory, err::NOT_ENOUGH_MEMORY));
  EXPECT_EQ(Write(0, std::string(1000, 'm')), err::NOT_ENOUGH_MEMORY);
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
  EXPECT_TRUE(recorder->writes.empty());
}

TEST_F(SmallWriteTest, AFailedCompletionReachesTheHandlesRecord) {
  Describe({{"f.bin", 0, 1000, "", PIECE_TIME}});
  os.faults.Fail(Rule(OsCall::WriteOverlapped, err::DISK_FULL, 1, u"", true));
  ASSERT_EQ(Write(0, std::string(1000, 'f')), err::IO_PENDING);
  FinishOnCompletionThread();
  EXPECT_EQ(pieces.smallWrites->WaitAndTakeFailure(), err::DISK_FULL);
  EXPECT_NE(test::LastWriteSeconds(PPath(u"f.bin")), PIECE_TIME);
}

// A write that completes without an error but moves fewer bytes than it was given is a
// failed write: the file must not look finished, and the handle must hear of it.
struct ShortCompletion {
  const char* name;
  std::uint32_t writeFlags;
  std::uint32_t moved;
};

class ShortSmallWriteTest : public SmallWriteTest, public ::testing::WithParamInterface<ShortCompletion> {};

TEST_P(ShortSmallWriteTest, IsAFailedWrite) {
  const ShortCompletion& c = GetParam();
  settings.writeFlags = c.writeFlags;
  Describe({{"short.bin", 0, 1000, "", PIECE_TIME}, {"big.bin", 1000, 1 * MiB, ""}});
  os.faults.Fail(test::ShortTransfer(OsCall::WriteOverlapped, c.moved));
  ASSERT_EQ(Write(0, std::string(1000, 's')), err::IO_PENDING);
  FinishOnCompletionThread();
  EXPECT_EQ(pieces.smallWrites->WaitAndTakeFailure(), err::WRITE_FAULT);
  EXPECT_NE(test::LastWriteSeconds(PPath(u"short.bin")), PIECE_TIME);
  EXPECT_LE(SizeOfP(u"short.bin"), c.moved);  // never made to look whole
  EXPECT_NE(ErrorLog().find("short.bin -- write err(29)!"), std::string::npos) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(
    Moved, ShortSmallWriteTest,
    ::testing::Values(ShortCompletion{"BufferedNothing", 0, 0}, ShortCompletion{"BufferedPart", 0, 600},
                      ShortCompletion{"UnbufferedOneSectorOfTwo", WRITE_FLAG_UNBUFFERED_SMALL, 512}),
    [](const auto& item) { return std::string(item.param.name); });

// The completion thread must finish a job, and give back its slot and the handle's
// count, with no memory at all: nothing may be thrown on it.
TEST_F(SmallWriteTest, AJobIsFinishedWithoutMemory) {
  struct Case {
    const char* name;
    std::uint32_t completion;  // 0: completes well
  } cases[] = {{"completed", 0}, {"failed", err::DISK_FULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Describe({{"n.bin", 0, 1000, "", PIECE_TIME}});
    if (c.completion != 0) os.faults.Fail(Rule(OsCall::WriteOverlapped, c.completion, 1, u"", true));
    ASSERT_EQ(Write(0, std::string(1000, 'n')), err::IO_PENDING);
    {
      test::AllocFault noMemory(1, test::AllocScope::ArmingThread, true);
      EXPECT_NO_THROW(CompletionRound(port, nullptr));
    }
    EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
    EXPECT_EQ(pieces.smallWrites->WaitAndTakeFailure(), c.completion);
    os.faults.ClearFaults();
    entry.pieces.clear();
  }
}

TEST_F(SmallWriteTest, ANewSmallWriteWaitsWhileAnotherIsOutstanding) {
  Describe({{"one.bin", 0, 1000, ""}, {"two.bin", 1000, 1000, ""}});
  ASSERT_EQ(Write(0, std::string(1000, '1')), err::IO_PENDING);
  std::uint32_t second = 0;
  std::thread writer([&] { second = Write(1000, std::string(1000, '2')); });
  // However long the writer runs, it cannot issue before the first write is finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(completion.pendingSmallWrites.load(), 1);
  CompletionRound(port, nullptr);
  writer.join();
  EXPECT_EQ(second, err::IO_PENDING);
  FinishOnCompletionThread();
  EXPECT_EQ(FileInP(u"one.bin"), std::string(1000, '1'));
  EXPECT_EQ(FileInP(u"two.bin"), std::string(1000, '2'));
}

}  // namespace
}  // namespace orvane
