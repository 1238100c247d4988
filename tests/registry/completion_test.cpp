/*
 * Drives completion rounds by hand, on the test's own thread, and checks what a round does with a
 * job packet, a packet under another key, a quiet port and a failing wait. Each test first posts a
 * packet or arms a fault, then calls CompletionRound and looks at the job, the registry or the
 * recorded sleeps. The port comes from the test OS layer, and the tests turn on its fake clock
 * before any round.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "description/content_id.h"
#include "registry/completion_job.h"
#include "registry/completion_round.h"
#include "registry/content_registry.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FaultRule;
using test::OsCall;

// The next wait for a completion ends with `code` and no packet.
FaultRule FailedWait(std::uint32_t code) {
  FaultRule rule{};
  rule.call = OsCall::DequeueCompletion;
  rule.code = code;
  return rule;
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Os().CreateCompletionPort(&port), 0u); }
  void TearDown() override { Os().CloseHandle(port); }

  // Declared first and so destroyed last: the folder and the registry go while the test layer
  // still exists.
  test::ScopedTestOs os;
  test::TempFolder folder;
  OsHandle port = OS_INVALID_HANDLE;
  ContentRegistry registry;
};

// A job of a layer above: the round knows it only by its key and its finish function.
struct RecordedJob : CompletionJob {
  int calls = 0;
  std::uint32_t error = 0, bytes = 0;
};

void RecordFinish(CompletionJob* job, std::uint32_t error, std::uint32_t bytes) noexcept {
  // The cast holds because only RecordedJob objects are given this finish function.
  auto* recorded = static_cast<RecordedJob*>(job);
  ++recorded->calls;
  recorded->error = error;
  recorded->bytes = bytes;
}

TEST_F(CompletionTest, AJobPacketIsFinishedByItsOwnFunction) {
  os.facts.fakeClock = true;
  RecordedJob job;
  job.finish = RecordFinish;
  // The packet carries the address of the overlapped member, from which the round gets back to the
  // job. The job lives on this stack, which is enough because the round runs here too.
  ASSERT_EQ(Os().PostCompletion(port, 4096, SMALL_WRITE_KEY, &job.overlapped), 0u);
  CompletionRound(port, &registry);
  EXPECT_EQ(job.calls, 1);
  EXPECT_EQ(job.bytes, 4096u);
  EXPECT_EQ(job.error, 0u);
  // A finished job is no quiet port: nothing waited out.
  EXPECT_TRUE(os.facts.sleeps.empty());
}

TEST_F(CompletionTest, APacketUnderAnotherKeyIsNoJob) {
  os.facts.fakeClock = true;
  RecordedJob job;
  job.finish = RecordFinish;
  ASSERT_EQ(Os().PostCompletion(port, 10, SMALL_WRITE_KEY + 1, &job.overlapped), 0u);
  CompletionRound(port, &registry);
  EXPECT_EQ(job.calls, 0);
}

TEST_F(CompletionTest, AQuietPortExpiresParkedEntries) {
  os.facts.fakeClock = true;
  ContentId id{};
  std::memset(&id, 0x42, sizeof id);
  std::vector<std::uint8_t> image = test::DescriptionBuilder(folder.path()).AddPieces(1, 10).Image();
  AcquireEntry(registry, Settings{}, id, image.data());
  ReleaseEntry(registry, id);
  ASSERT_EQ(IdleListCount(registry), 1u);
  // One tick short of the expiry time the entry stays; the single tick added below makes its age
  // exactly IDLE_EXPIRY_MS, and it goes.
  os.facts.ticks += IDLE_EXPIRY_MS - 1;
  os.faults.Fail(FailedWait(err::WAIT_TIMEOUT));
  CompletionRound(port, &registry);
  EXPECT_EQ(IdleListCount(registry), 1u);  // not old enough yet
  os.facts.ticks += 1;
  os.faults.Fail(FailedWait(err::WAIT_TIMEOUT));
  CompletionRound(port, &registry);
  EXPECT_EQ(IdleListCount(registry), 0u);
}

TEST_F(CompletionTest, AFailingWaitDoesNotSpin) {
  os.facts.fakeClock = true;
  // Any code but a timeout would do to show a broken port: the round then pauses once for 5000 ms,
  // so a loop around it cannot run hot.
  os.faults.Fail(FailedWait(err::INVALID_HANDLE));
  CompletionRound(port, &registry);
  ASSERT_EQ(os.facts.sleeps.size(), 1u);
  EXPECT_EQ(os.facts.sleeps[0], 5000u);
}

}  // namespace
}  // namespace orvane
