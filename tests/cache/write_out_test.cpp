// The write-out routines and the flushes through real piece files in a temporary
// folder, with the fault-injecting OS layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cache/flush.h"
#include "cache/write_path.h"
#include "description/content_id.h"
#include "diag/error_log.h"
#include "pieces/pending_write.h"
#include "pieces/write_out.h"
#include "registry/completion_port.h"
#include "registry/completion_round.h"
#include "support/temp_folder.h"
#include "support/test_os.h"
#include "write_test_handle.h"

namespace orvane {
namespace {

using test::DescriptionBuilder;
using test::FaultRule;
using test::OsCall;

constexpr std::uint32_t KIB = 1024;

std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 11 + seed * 5) % 26);
  return s;
}

using test::WriteResult;

class FileWriteEnv {
 public:
  explicit FileWriteEnv(std::int32_t poolMiB) : pool_(poolMiB) {
    os.facts.fakeClock = true;
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"appdata\\temp");
    folder.MakeFolder(u"p");
  }
  ~FileWriteEnv() { handle_.reset(); }

  DescriptionBuilder Content() const { return DescriptionBuilder(folder.Child(u"h"), folder.Child(u"p")); }
  void Use(const DescriptionBuilder& description) {
    handle_.reset();
    handle_ = std::make_unique<test::TestHandle>(description, settings, pool_.pool, completion, errorLog_);
  }
  // Closes the handle as a close does after its flush: the write in flight is finished
  // and every file is closed.
  void Close() { handle_.reset(); }
  test::TestHandle& handle() { return *handle_; }

  WriteResult Write(std::uint64_t position, const std::string& bytes) {
    handle().position = position;
    std::uint32_t done = 0;
    std::uint32_t code = handle().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    return {code, done};
  }
  WriteResult WriteOut(const WriteOutStrategy& strategy, std::uint64_t position, const std::string& bytes) {
    std::uint32_t done = 0;
    std::uint32_t code = strategy.WriteRun(reinterpret_cast<const std::uint8_t*>(bytes.data()), position,
                                           static_cast<std::uint32_t>(bytes.size()), &done, handle().pieces);
    return {code, done};
  }

  std::string PieceFile(const std::string& name) const { return folder.ReadFile(u"p\\" + test::Widen(name)); }
  std::string ErrorLog() const { return folder.ReadFile(u"appdata\\temp\\errlog.log"); }

  test::ScopedTestOs os;
  test::TempFolder folder;
  Settings settings;
  CompletionPort completion;  // no port unless a test makes one

 private:
  KeptAppData appData_;
  orvane::ErrorLog errorLog_{appData_};
  test::ScopedPool pool_;
  std::unique_ptr<test::TestHandle> handle_;
};

class WriteOutTest : public ::testing::Test, protected FileWriteEnv {
 protected:
  WriteOutTest() : FileWriteEnv(16) {}
};

// Cases whose outcome on disk does not depend on the pool run with and without one.
class AnyPoolWriteOutTest : public ::testing::TestWithParam<std::int32_t>, protected FileWriteEnv {
 protected:
  AnyPoolWriteOutTest() : FileWriteEnv(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Pool, AnyPoolWriteOutTest, ::testing::Values(0, 16), test::PoolCaseName);

TEST_P(AnyPoolWriteOutTest, OneFileModeWritesAtTheContentPositionAndNothingPastTheEnd) {
  Use(Content().AddPieces(2, 64 * KIB));
  folder.WriteFile(u"p\\one.ppft", std::string(128 * KIB, '.'));
  ASSERT_EQ(Os().OpenFile(folder.Child(u"p\\one.ppft"), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                          fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &handle().pieces.singleFile),
            0u);
  handle().pieces.flags |= OV_OPEN_SINGLE_FILE;
  handle().pieces.sectorSize = 1;
  std::string expected(128 * KIB, '.');
  const std::string first = Pattern(100, 1), second = Pattern(100, 2), last = Pattern(10, 3);
  EXPECT_EQ(Write(64 * KIB + 10, first).code, 0u);
  EXPECT_EQ(Write(64 * KIB - 50, second).code, 0u);  // across the piece boundary, over `first`
  EXPECT_EQ(handle().FlushAll(), 0u);
  WriteResult r = Write(128 * KIB - 5, last);
  EXPECT_EQ(r.code, err::HANDLE_EOF);  // the 5 bytes past the end find no place
  EXPECT_EQ(r.done, 5u);
  expected.replace(64 * KIB + 10, 100, first);
  expected.replace(64 * KIB - 50, 100, second);
  expected.replace(128 * KIB - 5, 5, last, 0, 5);
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_TRUE(folder.ReadFile(u"p\\one.ppft") == expected);

  Os().CloseHandle(handle().pieces.singleFile);
  handle().pieces.singleFile = OS_INVALID_HANDLE;
  EXPECT_EQ(WriteOut(SingleFileWriteOut(), 0, first).code, err::FILE_NOT_FOUND);
}

TEST_F(WriteOutTest, AnOverlappedWriteAcrossAPieceBoundaryLeavesOneWriteOnTheSecondPiece) {
  Use(Content().AddPieces(2, 64 * KIB));
  const std::string bytes = Pattern(10 * KIB, 1);
  WriteResult r = WriteOut(OverlappedWriteOut(), 60 * KIB, bytes);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.done, 10 * KIB);
  ASSERT_NE(handle().pieces.pendingIo, nullptr);
  EXPECT_EQ(handle().pieces.pendingPieceStart, 64 * KIB);
  EXPECT_EQ(handle().pieces.pendingIo->file, handle().pieces.pFile);
  EXPECT_EQ(handle().pieces.pendingIo->dataLength, 6 * KIB);
  EXPECT_EQ(handle().pieces.currentPieceStart, 64 * KIB);
  EXPECT_EQ(handle().pieces.pieceHandles.elements.count(0), 1u);  // the first piece, unfinished, is parked

  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_EQ(handle().pieces.pendingIo, nullptr);
  Close();
  EXPECT_EQ(PieceFile("p0.bin").substr(60 * KIB), bytes.substr(0, 4 * KIB));
  EXPECT_EQ(PieceFile("p1.bin").substr(0, 6 * KIB), bytes.substr(4 * KIB));
}

// The bytes after a piece go only to a piece that starts exactly where it ends; past a
// hole in the pieces they would land at another offset of the content. (The parser
// refuses such descriptions; the entry is changed behind its back.)
TEST_P(AnyPoolWriteOutTest, AWriteStopsWhereThePiecesLeaveAHole) {
  // The first segment ends inside the second piece, so its write-out crosses the hole.
  Use(Content()
          .AddPiece({"a.bin", 0, 64 * KIB, ""})
          .AddPiece({"b.bin", 64 * KIB, 64 * KIB, ""})
          .AddRecord({0, 66 * KIB, 0})
          .AddRecord({66 * KIB, 62 * KIB, 0}));
  PieceMap& pieces = handle().pieces.entry->pieces;
  PieceRecord moved = *FindPiece(*handle().pieces.entry, 64 * KIB);
  pieces.erase(pieces.find(moved));
  moved.start += 100;
  ASSERT_TRUE(InsertPiece(pieces, std::move(moved)));
  const std::string bytes = Pattern(10 * KIB, 1);
  WriteResult r = Write(60 * KIB, bytes);
  EXPECT_EQ(r.code, err::HANDLE_EOF);
  EXPECT_EQ(r.done, 4 * KIB);
  EXPECT_EQ(handle().FlushAll(), 0u);
  Close();
  EXPECT_EQ(PieceFile("a.bin").substr(60 * KIB), bytes.substr(0, 4 * KIB));
  EXPECT_FALSE(folder.Exists(u"p\\b.bin"));
}

// With a sector of 4096 the unbuffered routine writes whole sectors: a sector the part
// touches only in part is read back first (missing bytes read as zeros), and a sector
// written past the piece's end is cut back to the piece size.
TEST_F(WriteOutTest, UnbufferedWritesKeepTheNeighbouringBytesOfTheirSectors) {
  struct Case {
    const char* name;
    std::size_t pieceSize;
    bool existing;  // the file holds the piece size of '.' already; else no bytes
    std::size_t offset;
    std::uint32_t length;
    int reads;
    std::size_t fileSize;  // afterwards; 0: not checked
  } cases[] = {
      {"100 bytes at 10", 64 * KIB, true, 10, 100, 1, 64 * KIB},
      {"sector aligned", 64 * KIB, true, 4096, 8192, 0, 64 * KIB},
      {"across two sectors", 64 * KIB, true, 100, 5000, 2, 64 * KIB},
      {"ending 100 bytes before the piece end", 10000, true, 9800, 100, 1, 0},
      {"ending at the end of a piece of no whole sectors", 10000, true, 9900, 100, 1, 10000},
      {"into a new file", 1000, false, 10, 100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.WriteFile(u"p\\p0.bin", c.existing ? std::string(c.pieceSize, '.') : std::string());
    Use(Content().AddPieces(1, c.pieceSize));
    handle().pieces.sectorSize = 4096;
    const std::string bytes = Pattern(c.length, 7);
    os.faults.ResetCounts();
    WriteResult r = WriteOut(UnbufferedWriteOut(), c.offset, bytes);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.done, c.length);
    EXPECT_EQ(os.faults.Calls(OsCall::ReadAt), c.reads);
    EXPECT_EQ(os.faults.Calls(OsCall::WriteAt), 1);
    EXPECT_EQ(handle().pieces.pieceWritten, c.length);
    Close();
    std::string expected(c.pieceSize, c.existing ? '.' : '\0');
    expected.replace(c.offset, c.length, bytes);
    std::string file = PieceFile("p0.bin");
    if (c.fileSize != 0) {
      EXPECT_EQ(file.size(), c.fileSize);
    }
    file.resize(c.pieceSize);
    EXPECT_TRUE(file == expected);
  }
}

// A write of the one-file form that fails, or moves fewer bytes than asked without an
// error, is answered and logged under the file's name.
TEST_F(WriteOutTest, AOneFileWriteThatFailsOrEndsShortIsAnsweredAndLogged) {
  struct Case {
    FaultRule rule;
    std::uint32_t code;
    const char* line;
  } cases[] = {
      {FaultRule{OsCall::WriteAt, err::DISK_FULL, 0, 1, u"", false}, err::DISK_FULL,
       ".ppft -- write(:20 -- 100), err(112)!"},
      {test::ShortTransfer(OsCall::WriteAt, 40), err::WRITE_FAULT, ".ppft -- write(:20 -- 100), err(29)!"},
      {test::ShortTransfer(OsCall::WriteAt, 0), err::WRITE_FAULT, ".ppft -- write(:20 -- 100), err(29)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Use(Content().AddPieces(1, 64 * KIB));
    folder.WriteFile(u"p\\one.ppft", std::string(64 * KIB, '.'));
    ASSERT_EQ(
        Os().OpenFile(folder.Child(u"p\\one.ppft"), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                      fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &handle().pieces.singleFile),
        0u);
    handle().pieces.flags |= OV_OPEN_SINGLE_FILE;
    handle().pieces.sectorSize = 1;
    const std::size_t logged = ErrorLog().size();
    os.faults.Fail(c.rule);
    EXPECT_EQ(WriteOut(SingleFileWriteOut(), 32, Pattern(100, 1)).code, c.code);
    os.faults.ClearFaults();
    const std::string line = ErrorLog().substr(logged);
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    EXPECT_NE(line.find(test::Narrow(ContentIdText(handle().pieces.id))), std::string::npos) << line;
    Close();
  }
}

TEST_F(WriteOutTest, AnUnbufferedWriteOutFailsWithItsReadOrWriteAndLogsIt) {
  struct Case {
    OsCall call;
    std::uint32_t code;
    const char* line;
  } cases[] = {
      {OsCall::ReadAt, err::READ_FAULT, "p0.bin -- read 1st-sector(:1000), err(30)!"},
      {OsCall::WriteAt, err::DISK_FULL, "p0.bin -- write(:1000 -- 8192), err(112)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::OsCallName(c.call));
    folder.WriteFile(u"p\\p0.bin", std::string(64 * KIB, '.'));
    Use(Content().AddPieces(1, 64 * KIB));
    handle().pieces.sectorSize = 4096;
    os.faults.Fail(FaultRule{c.call, c.code, 0, 1, u"", false});
    EXPECT_EQ(WriteOut(UnbufferedWriteOut(), 4096 + 100, Pattern(5000, 1)).code, c.code);
    os.faults.ClearFaults();
    EXPECT_NE(ErrorLog().find(c.line), std::string::npos) << ErrorLog();
    Close();
    EXPECT_EQ(PieceFile("p0.bin"), std::string(64 * KIB, '.'));  // the sectors are left alone
  }
}

// A read-back that brings fewer bytes than the file holds there is a read fault: the old
// bytes are not known, so the sector must not be written with zeros in their place. Only
// bytes past the file's end read as zeros. 5000 bytes at 4196 touch the sectors at 4096
// (read back first) and 8192.
TEST_F(WriteOutTest, AnUnbufferedReadBackThatComesBackShortInsideTheFileIsRetriedThenFails) {
  struct Case {
    const char* name;
    std::size_t fileSize;  // of '.'; the piece is 64 KiB
    int skip;              // read-backs that pass first
    int times;             // then come back short
    std::uint32_t limit;   // bytes each of those brings
    std::uint32_t code;
    const char* line;  // logged, or null
  } cases[] = {
      {"first sector short once", 64 * KIB, 0, 1, 0, 0, nullptr},
      {"first sector part once", 64 * KIB, 0, 1, 512, 0, nullptr},
      {"first sector short twice", 64 * KIB, 0, 2, 0, err::READ_FAULT, "p0.bin -- read 1st-sector(:1000), err(30)!"},
      {"last sector short twice", 64 * KIB, 1, 2, 512, err::READ_FAULT, "p0.bin -- read last-sector(:2000), err(30)!"},
      {"the file ends inside the first sector", 6000, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old(c.fileSize, '.');
    folder.WriteFile(u"p\\p0.bin", old);
    Use(Content().AddPieces(1, 64 * KIB));
    handle().pieces.sectorSize = 4096;
    FaultRule rule = test::ShortTransfer(OsCall::ReadAt, c.limit, c.times);
    rule.skip = c.skip;
    if (c.times > 0) os.faults.Fail(rule);
    const std::string bytes = Pattern(5000, 3);
    const WriteResult r = WriteOut(UnbufferedWriteOut(), 4096 + 100, bytes);
    os.faults.ClearFaults();
    EXPECT_EQ(r.code, c.code);
    Close();
    std::string expected = old;
    if (c.code == 0) {
      expected.resize(std::max<std::size_t>(expected.size(), 12288), '\0');
      expected.replace(4096 + 100, bytes.size(), bytes);
    }
    const std::string file = PieceFile("p0.bin");
    EXPECT_TRUE(file.substr(0, expected.size()) == expected);  // no old byte became a zero
    if (c.line) {
      EXPECT_NE(ErrorLog().find(c.line), std::string::npos) << ErrorLog();
    }
  }
}

TEST_P(AnyPoolWriteOutTest, APiecePresentInTheDescriptionIsCountedAndNotOpened) {
  Use(Content().AddPieces(2, 64 * KIB).AddRecord({0, 64 * KIB, 64 * KIB}).AddRecord({64 * KIB, 64 * KIB, 0}));
  const std::string bytes = Pattern(128 * KIB, 2);
  WriteResult r = Write(0, bytes);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.done, 128 * KIB);
  EXPECT_EQ(handle().FlushAll(), 0u);
  Close();
  EXPECT_EQ(os.faults.CallsWithPath(OsCall::OpenFile, u"p0.bin"), 0);
  EXPECT_FALSE(folder.Exists(u"p\\p0.bin"));
  EXPECT_EQ(PieceFile("p1.bin"), bytes.substr(64 * KIB));
}

TEST_F(WriteOutTest, FlushRangeWritesOnlyItsRange) {
  Use(Content().AddPieces(2, 64 * KIB));
  const std::string first = Pattern(10, 1), second = Pattern(10, 2);
  ASSERT_EQ(Write(100, first).code, 0u);
  ASSERT_EQ(Write(64 * KIB + 100, second).code, 0u);
  EXPECT_FALSE(folder.Exists(u"p\\p1.bin"));
  EXPECT_EQ(handle().FlushRange(64 * KIB + 110), 0u);
  EXPECT_FALSE(folder.Exists(u"p\\p0.bin"));
  EXPECT_EQ(PieceFile("p1.bin").substr(100, 10), second);
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_EQ(PieceFile("p0.bin").substr(100, 10), first);
}

// The second overlapped write of a piece fails when it completes (disk full): the
// failure is logged when it is waited for and returned once, by the next flush or by
// the next write after the one that waited for it.
TEST_P(AnyPoolWriteOutTest, AFailedOverlappedWriteIsLoggedAndReportedOnce) {
  for (bool byFlush : {true, false}) {
    SCOPED_TRACE(byFlush ? "flush" : "write");
    Use(Content()
            .AddPieces(1, 256 * KIB)
            .AddRecord({0, 64 * KIB, 0})
            .AddRecord({64 * KIB, 64 * KIB, 0})
            .AddRecord({128 * KIB, 64 * KIB, 0})
            .AddRecord({192 * KIB, 64 * KIB, 0}));
    os.faults.ClearFaults();
    os.faults.Fail(FaultRule{OsCall::WriteOverlapped, err::DISK_FULL, 1, 1, u"", true});
    EXPECT_EQ(Write(0, Pattern(64 * KIB, 1)).code, 0u);
    EXPECT_EQ(Write(64 * KIB, Pattern(64 * KIB, 2)).code, 0u);  // fails later
    if (byFlush) {
      EXPECT_EQ(handle().FlushAll(), err::DISK_FULL);
      EXPECT_EQ(handle().FlushAll(), 0u);
    } else {
      EXPECT_EQ(Write(128 * KIB, Pattern(64 * KIB, 3)).code, 0u);  // waits for it and goes on
      WriteResult r = Write(192 * KIB, Pattern(64 * KIB, 4));
      EXPECT_EQ(r.code, err::DISK_FULL);
      EXPECT_EQ(r.done, 0u);
      EXPECT_EQ(Write(192 * KIB, Pattern(64 * KIB, 4)).code, 0u);
      EXPECT_EQ(handle().FlushAll(), 0u);
    }
    EXPECT_NE(ErrorLog().find("p0.bin -- write err(112)!"), std::string::npos) << ErrorLog();
    Close();
  }
}

// A piece whose folder may not be made (a p folder the process cannot write in) fails
// with the folder's reason, not "path not found", both in the result and in the error
// log, whose line names the path with the platform's separator.
TEST_F(WriteOutTest, APieceWhoseFolderCannotBeMadeFailsWithTheFolderReason) {
  struct Case {
    std::uint32_t folderCode;
    std::uint32_t result;
  } cases[] = {{err::ACCESS_DENIED, err::ACCESS_DENIED}, {err::DISK_FULL, err::DISK_FULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderCode);
    Use(Content().AddPieces(1, 64 * KIB, "sub\\deep"));
    os.faults.Fail(FaultRule{OsCall::CreateFolder, c.folderCode, 0, -1, u"", false});
    const std::size_t logged = ErrorLog().size();
    EXPECT_EQ(WriteOut(OverlappedWriteOut(), 0, Pattern(64 * KIB, 1)).code, c.result);
    os.faults.ClearFaults();
    const std::string line = ErrorLog().substr(logged);
    EXPECT_NE(line.find(test::Narrow(SystemPathText(u"sub\\deep\\p0.bin")) + " -- open err(" +
                        std::to_string(c.result) + ")!"),
              std::string::npos)
        << line;
    Close();
  }
}

TEST_F(WriteOutTest, APieceThatCannotBeOpenedKeepsTheCachedBytesUntilAFlushSucceeds) {
  Use(Content().AddPieces(1, 64 * KIB).AddRecord({0, 64 * KIB, 0}));
  const std::string bytes = Pattern(100, 1);
  ASSERT_EQ(Write(0, bytes).code, 0u);
  os.faults.Fail(FaultRule{OsCall::OpenFile, err::ACCESS_DENIED, 0, -1, u"p0.bin", false});
  WriteResult r = Write(100, Pattern(64 * KIB - 100, 2));  // completes the segment
  EXPECT_EQ(r.code, err::ACCESS_DENIED);
  EXPECT_EQ(r.done, 0u);
  EXPECT_EQ(handle().FlushAll(), err::ACCESS_DENIED);
  EXPECT_EQ(handle().writeBack.ranges.size(), 1u);
  EXPECT_NE(ErrorLog().find("p0.bin -- open err(5)!"), std::string::npos) << ErrorLog();

  os.faults.ClearFaults();
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  Close();
  EXPECT_EQ(PieceFile("p0.bin").substr(0, 100), bytes);
}

TEST_F(WriteOutTest, TheCloseLogsTheBytesItCouldNotWrite) {
  Use(Content().AddPieces(1, 64 * KIB).AddRecord({0, 64 * KIB, 0}));
  ASSERT_EQ(Write(16, Pattern(100, 1)).code, 0u);
  os.faults.Fail(FaultRule{OsCall::OpenFile, err::ACCESS_DENIED, 0, -1, u"p0.bin", false});
  handle().FlushForClose();
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  EXPECT_NE(ErrorLog().find("p0.bin -- open err(5)!"), std::string::npos) << ErrorLog();
  // Named by the piece file, also where the failure on the way logged nothing of its own.
  EXPECT_NE(ErrorLog().find("p0.bin -- lost at close(:10 -- 100), err(5)!"), std::string::npos) << ErrorLog();
}

// A whole small piece goes to the completion port; both flushes wait for it and report
// its failure once.
TEST_F(WriteOutTest, FlushesWaitForSmallWholeFileWritesAndReportTheirFailure) {
  ASSERT_EQ(Os().CreateCompletionPort(&completion.port), 0u);  // closed with the fixture
  const OsHandle port = completion.port;
  settings.smallFileBytes = 64 * KIB;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    Use(Content().AddPieces(1, 4 * KIB));
    if (fail) os.faults.Fail(FaultRule{OsCall::WriteOverlapped, err::DISK_FULL, 0, 1, u"", true});
    const std::string bytes = Pattern(4 * KIB, 3);
    WriteResult r = WriteOut(OverlappedWriteOut(), 0, bytes);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.done, 4 * KIB);
    EXPECT_EQ(handle().pieces.pendingIo, nullptr);  // not the handle's write
    CompletionRound(port, nullptr);
    EXPECT_EQ(handle().FlushRange(1), fail ? err::DISK_FULL : 0u);
    EXPECT_EQ(handle().FlushAll(), 0u);
    Close();
    if (!fail) {
      EXPECT_EQ(PieceFile("p0.bin"), bytes);
    }
  }
  EXPECT_NE(ErrorLog().find("p0.bin -- write err(112)!"), std::string::npos) << ErrorLog();
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
}

// The completion thread of a test: finishes small writes until it is told to stop.
class CompletionRunner {
 public:
  explicit CompletionRunner(OsHandle port)
      : port_(port), thread_([this] {
          while (!stop_.load()) CompletionRound(port_, nullptr);
        }) {}
  ~CompletionRunner() {
    stop_.store(true);
    Os().PostCompletion(port_, 0, 0, nullptr);  // ends the round's wait
    thread_.join();
  }
  CompletionRunner(const CompletionRunner&) = delete;
  CompletionRunner& operator=(const CompletionRunner&) = delete;

 private:
  OsHandle port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A buffered range whose write-out fails keeps its bytes, whether the write call fails
// or the write is accepted and fails when it completes, for a part of a big piece and
// for a small piece written whole: every flush under the fault reports it, and the
// first flush after it is lifted writes the bytes and answers 0.
TEST_F(WriteOutTest, AFailedWriteOutKeepsItsBytesUntilAFlushWritesThem) {
  ASSERT_EQ(Os().CreateCompletionPort(&completion.port), 0u);  // closed with the fixture
  settings.smallFileBytes = 64 * KIB;
  struct Case {
    const char* name;
    bool smallPiece;    // 4 KiB, written whole on the completion thread; else a part of a 1 MiB piece
    bool atCompletion;  // else the write call itself fails
  } cases[] = {
      {"big piece, the call fails", false, false},
      {"big piece, fails at completion", false, true},
      {"small piece, the call fails", true, false},
      {"small piece, fails at completion", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompletionRunner thread(completion.port);
    const std::uint32_t segment = c.smallPiece ? 4 * KIB : 64 * KIB;
    Use(Content().AddPieces(1, c.smallPiece ? 4 * KIB : 1024 * KIB).AddRecord({0, segment, 0}));
    os.faults.Fail(FaultRule{OsCall::WriteOverlapped, err::DISK_FULL, 0, -1, u"", c.atCompletion});
    // The small piece's bytes complete its segment, which sends them out at once.
    const std::string bytes = Pattern(c.smallPiece ? 4 * KIB : 100, 7);
    ASSERT_EQ(Write(0, bytes.substr(0, 100)).code, 0u);
    std::uint32_t taken = 100;
    if (c.smallPiece) {
      WriteResult r = Write(100, bytes.substr(100));
      EXPECT_EQ(r.code, c.atCompletion ? 0u : err::DISK_FULL);
      taken += r.done;
    }
    for (int flush = 0; flush < 2; ++flush) {
      EXPECT_EQ(handle().FlushAll(), err::DISK_FULL) << "flush " << flush;
      EXPECT_EQ(handle().writeBack.ranges.size(), 1u) << "flush " << flush;
    }

    os.faults.ClearFaults();
    if (taken < bytes.size()) {
      ASSERT_EQ(Write(taken, bytes.substr(taken)).code, 0u);  // what the write refused
    }
    EXPECT_EQ(handle().FlushAll(), 0u);
    EXPECT_TRUE(handle().writeBack.ranges.empty());
    Close();
    EXPECT_EQ(PieceFile("p0.bin").substr(0, bytes.size()), bytes);
    folder.Remove(u"p\\p0.bin");
  }
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
}

// At close the bytes of a write-out that failed at completion are logged as lost, as
// those of one whose call failed are.
TEST_F(WriteOutTest, TheCloseLogsTheBytesOfAWriteThatFailedAtCompletion) {
  Use(Content().AddPieces(1, 1024 * KIB).AddRecord({0, 64 * KIB, 0}));
  ASSERT_EQ(Write(16, Pattern(100, 1)).code, 0u);
  os.faults.Fail(FaultRule{OsCall::WriteOverlapped, err::DISK_FULL, 0, -1, u"", true});
  handle().FlushForClose();
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  EXPECT_NE(ErrorLog().find("p0.bin -- write err(112)!"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("p0.bin -- lost at close(:10 -- 100), err(112)!"), std::string::npos) << ErrorLog();
}

enum class Routine { OVERLAPPED, UNBUFFERED_512, UNBUFFERED_4096 };

class RandomWriteOutTest : public ::testing::TestWithParam<std::tuple<std::int32_t, Routine>>, protected FileWriteEnv {
 protected:
  RandomWriteOutTest() : FileWriteEnv(std::get<0>(GetParam())) {}
};

// Random writes through the write path into pieces of uneven sizes, on segments that
// do not follow the pieces; after the flush and the close, every piece file holds what
// a plain copy of the content holds.
TEST_P(RandomWriteOutTest, EveryByteWrittenLandsInItsPieceFile) {
  const Routine routine = std::get<1>(GetParam());
  const std::vector<std::size_t> sizes = {100000, 65536, 3 * 4096 + 7, 300000, 12345};
  DescriptionBuilder description = Content();
  std::size_t length = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    description.AddPiece({"p" + std::to_string(i) + ".bin", length, sizes[i], "d"});
    length += sizes[i];
  }
  for (std::uint64_t start = 0; start < length; start += 128 * KIB)
    description.AddRecord({start, static_cast<std::uint32_t>(std::min<std::uint64_t>(128 * KIB, length - start)), 0});
  if (routine != Routine::OVERLAPPED) settings.writeFlags = WRITE_FLAG_UNBUFFERED_BIG;

  for (unsigned seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    folder.MakeFolder(u"p\\d");
    Use(description);
    handle().pieces.sectorSize = routine == Routine::UNBUFFERED_4096 ? 4096 : 512;
    std::string model(length, '\0');
    std::mt19937 random(seed);
    std::size_t next = 0;
    for (int i = 0; i < 150; ++i) {
      const auto size =
          static_cast<std::uint32_t>(random() % 4 ? 1 + random() % (8 * KIB) : 1 + random() % (160 * KIB));
      const std::size_t position = random() % 3 ? next : random() % length;
      const std::string bytes = Pattern(size, static_cast<unsigned>(random()));
      WriteResult r = Write(position, bytes);
      ASSERT_TRUE(r.code == 0 || (r.code == err::HANDLE_EOF && position + size > length)) << r.code;
      model.replace(position, r.done, bytes, 0, r.done);
      next = position + r.done;
      if (next >= length) next = 0;
    }
    ASSERT_EQ(handle().FlushAll(), 0u);
    Close();
    std::size_t start = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::string file = folder.ReadFile(u"p\\d\\p" + test::Widen(std::to_string(i)) + u".bin");
      file.resize(sizes[i]);
      EXPECT_TRUE(file == model.substr(start, sizes[i])) << "piece " << i;
      start += sizes[i];
    }
    folder.WriteFile(u"p\\d\\p0.bin", "");  // the next seed starts from files of no bytes
    for (std::size_t i = 1; i < sizes.size(); ++i)
      folder.WriteFile(u"p\\d\\p" + test::Widen(std::to_string(i)) + u".bin", "");
  }
}

std::string PoolAndRoutineName(const ::testing::TestParamInfo<std::tuple<std::int32_t, Routine>>& info) {
  static const char* const names[] = {"Overlapped", "Unbuffered512", "Unbuffered4096"};
  return std::string(std::get<0>(info.param) ? "Pool" : "NoPool") + "_" +
         names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(PoolAndRoutine, RandomWriteOutTest,
                         ::testing::Combine(::testing::Values(0, 16),
                                            ::testing::Values(Routine::OVERLAPPED, Routine::UNBUFFERED_512,
                                                              Routine::UNBUFFERED_4096)),
                         PoolAndRoutineName);

}  // namespace
}  // namespace orvane
