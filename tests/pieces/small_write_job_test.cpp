// The completion of a small whole-file write: the completion thread's round hands the
// job to its finishing code, which trims, stamps, closes and reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pieces/small_write.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"
#include "registry/completion_round.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

// Plays the completion thread on the test's own thread. Each test makes a job, posts a packet for
// its overlapped under SMALL_WRITE_KEY and runs one CompletionRound; the job is finished when that
// returns, so the checks need no waiting.
class SmallWriteJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Os().CreateCompletionPort(&port), 0u);
    folder.MakeFolder(u"appdata\\temp");
    // The error log is found from the host executable's folder, so this keeps it inside the test's
    // own folder.
    os.facts.executablePath = folder.Child(u"host.exe");
  }
  void TearDown() override { Os().CloseHandle(port); }

  // A job as the small-write path hands it over: the file holds `written` bytes.
  SmallWriteJob* MakeJob(const std::u16string& name, std::uint32_t size, std::uint32_t written) {
    folder.WriteFile(name, std::string(written, 'x'));
    // No test deletes the job or touches it after the round, because the finishing code takes it
    // over; changes to its fields must come before the packet is posted.
    auto* job = new SmallWriteJob();
    // EXPECT is used since ASSERT returns without a value and so fits only void functions.
    EXPECT_EQ(Os().OpenFile(folder.Child(name), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                            fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &job->file),
              0u);
    job->size = size;
    job->time = 0x5F000000;
    job->path = name;
    job->tracker = tracker;
    job->completion = &completion;
    job->errorLog = &errorLog;
    job->endOfFileInfo = true;
    job->bufferSize = 4096;
    EXPECT_EQ(Os().ReserveMemory(job->bufferSize, &job->buffer), 0u);
    EXPECT_EQ(Os().CommitMemory(job->buffer, job->bufferSize), 0u);
    // Takes the slot and counts the job as started, as for a write really issued. The round must
    // undo both, or the pending count stays above 0 and the tracker still has a job outstanding.
    completion.pendingSmallWrites.fetch_add(1);
    tracker->Started();
    return job;
  }

  test::ScopedTestOs os;
  test::TempFolder folder;
  OsHandle port = OS_INVALID_HANDLE;
  CompletionPort completion;  // the write slot the jobs give back; no port of its own
  KeptAppData appData;
  // Must stay below appData, which it is built from: members are initialised in the order they are
  // declared.
  orvane::ErrorLog errorLog{appData};  // beside the test's host executable
  std::shared_ptr<SmallWriteTracker> tracker = std::make_shared<SmallWriteTracker>();
};

TEST_F(SmallWriteJobTest, AFinishedJobIsCutBackAndStamped) {
  SmallWriteJob* job = MakeJob(u"a.bin", 1000, 4096);
  // The packet reports all 4096 bytes as moved, so the write counts as complete; the 3096 beyond
  // the job's size are then cut off.
  ASSERT_EQ(Os().PostCompletion(port, 4096, SMALL_WRITE_KEY, &job->overlapped), 0u);
  CompletionRound(port, nullptr);
  EXPECT_EQ(folder.ReadFile(u"a.bin").size(), 1000u);
  EXPECT_EQ(test::LastWriteSeconds(folder.Child(u"a.bin")), 0x5F000000);
  EXPECT_EQ(completion.pendingSmallWrites.load(), 0);
  EXPECT_EQ(tracker->WaitAndTakeFailure(), 0u);
}

TEST_F(SmallWriteJobTest, WithoutEndOfFileInformationTheTrimFileCuts) {
  SmallWriteJob* job = MakeJob(u"b.bin", 1000, 4096);
  job->endOfFileInfo = false;
  // A second handle to the same file, which can be open beside job->file because both share all
  // access.
  ASSERT_EQ(Os().OpenFile(folder.Child(u"b.bin"), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                          fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &job->trimFile),
            0u);
  ASSERT_EQ(Os().PostCompletion(port, 4096, SMALL_WRITE_KEY, &job->overlapped), 0u);
  CompletionRound(port, nullptr);
  EXPECT_EQ(folder.ReadFile(u"b.bin").size(), 1000u);
}

TEST_F(SmallWriteJobTest, AnExactWriteIsOnlyStamped) {
  SmallWriteJob* job = MakeJob(u"c.bin", 1000, 1000);
  // Zero is a real time here, the start of 1970, and is stamped like another; it does not mean
  // that no time was given.
  job->time = 0;
  ASSERT_EQ(Os().PostCompletion(port, 1000, SMALL_WRITE_KEY, &job->overlapped), 0u);
  CompletionRound(port, nullptr);
  EXPECT_EQ(folder.ReadFile(u"c.bin").size(), 1000u);
  EXPECT_EQ(test::LastWriteSeconds(folder.Child(u"c.bin")), 0);
  // File times count 100 ns steps from 1601, and 1970 lies 11,644,473,600 seconds later; times
  // 10,000,000 that gives this number.
  EXPECT_EQ(UnixSecondsToFileTime(0), 116444736000000000ull);
}

TEST_F(SmallWriteJobTest, AFailedWriteIsLoggedAndNotStamped) {
  SmallWriteJob* job = MakeJob(u"sub\\d.bin", 1000, 4096);
  os.facts.FailAtCompletion(job->file, &job->overlapped, err::DISK_FULL);
  // FailAtCompletion posts only for files it saw tied to a port; post by hand.
  ASSERT_EQ(Os().PostCompletion(port, 0, SMALL_WRITE_KEY, &job->overlapped), 0u);
  CompletionRound(port, nullptr);
  // An unstamped file keeps the time of its own writing, so it cannot pass for a finished piece.
  EXPECT_NE(test::LastWriteSeconds(folder.Child(u"sub\\d.bin")), 0x5F000000);
  EXPECT_EQ(tracker->WaitAndTakeFailure(), err::DISK_FULL);
  std::string log = folder.ReadFile(u"appdata\\temp\\errlog.log");
  // The failure shows up twice, as the tracker's code and as a log line with the full system path
  // in UTF-8 and the same code, 112.
  EXPECT_NE(log.find("\t" + test::Utf8(SystemPathText(u"sub\\d.bin")) + " -- write err(112)!\r\n"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace orvane
