// The exports when an allocation fails: for every allocation of an open, a write and a
// flush in turn, the one that fails must be answered with 8 or absorbed with every
// byte still reaching its file, must leave no small-write slot taken, and must leave
// the content openable once memory is back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "diag/error_log.h"
#include "os/os.h"
#include "process/test_process.h"
#include "registry/completion_port.h"
#include "settings_fixture.h"
#include "support/alloc_fault.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::AllocFault;
using test::AllocScope;

constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint64_t KIB = 1024;

ContentId IdOf(std::uint32_t n) {
  ContentId id{};
  std::memcpy(id.bytes, &n, 4);
  id.bytes[8] = 0x8E;
  return id;
}

std::string Bytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed * 13 + i / 4096) % 26);
  return s;
}

// Two small pieces written whole by the completion thread, then a large one written
// through the handle.
class OutOfMemoryTest : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override {
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\ncf=" + test::Utf8(folder.path()) +
                                                     "\r\nwriteflags=" + std::to_string(GetParam()) +
                                                     "\r\nread_time=0\r\nwrite_time=0\r\n");
    folder.MakeFolder(u"appdata\\temp");
    folder.MakeFolder(u"p");
    ASSERT_TRUE(process.Renew());
    description.AddPiece({"s0.bin", 0, 8 * KIB, ""})
        .AddPiece({"s1.bin", 8 * KIB, 8 * KIB, ""})
        .AddPiece({"big.bin", 16 * KIB, 3 * 1024 * KIB, ""});
  }

  void PutDescription(const ContentId& id) {
    folder.WriteFile(u"Kelmar\\cf\\" + ContentIdText(id), description.FileBytes());
  }
  std::string Files() const {
    return folder.ReadFile(u"p\\s0.bin") + folder.ReadFile(u"p\\s1.bin") + folder.ReadFile(u"p\\big.bin");
  }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  test::DescriptionBuilder description{folder.Child(u"h"), folder.Child(u"p")};
};

TEST_P(OutOfMemoryTest, AnOpenWithoutMemoryLeavesTheContentOpenable) {
  const ContentId id = IdOf(0x100 + GetParam());
  PutDescription(id);
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ApiDelete(&id);  // the first open of the content, and of the process, each time
    ASSERT_TRUE(process.Renew());
    AllocFault fault(n);
    const std::uint32_t h = ApiOpen(&id, WRITE, nullptr);
    fault.Disarm();
    const bool failedOne = fault.Failed() != 0;
    if (h != BAD) ApiClose(h);
    if (!failedOne) {
      EXPECT_GT(n, 10u);  // the open did allocate, and each of those was failed in turn
      break;
    }
    const std::uint32_t again = ApiOpen(&id, WRITE, nullptr);
    ASSERT_NE(again, BAD);
    EXPECT_EQ(ApiGetLength(again), description.TotalLength());
    ApiClose(again);
  }
}

TEST_P(OutOfMemoryTest, AWriteOrFlushWithoutMemoryReturns8OrWritesEveryByte) {
  const ContentId id = IdOf(0x200 + GetParam());
  PutDescription(id);
  const std::uint32_t total = static_cast<std::uint32_t>(description.TotalLength());
  bool answered8 = false;  // the sweep reaches failures that cannot be absorbed
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const std::string data = Bytes(total, static_cast<std::uint32_t>(n));
    const std::uint32_t h = ApiOpen(&id, WRITE, nullptr);
    ASSERT_NE(h, BAD);
    std::uint32_t done = 0;
    AllocFault fault(n, AllocScope::AllThreads);
    const std::uint32_t wrote = ApiWrite(h, data.data(), total, &done);
    const std::uint32_t flushed = ApiFlush(h);
    fault.Disarm();
    const bool failedOne = fault.Failed() != 0;
    answered8 = answered8 || wrote == err::NOT_ENOUGH_MEMORY || flushed == err::NOT_ENOUGH_MEMORY;
    EXPECT_TRUE(wrote == 0 || wrote == err::NOT_ENOUGH_MEMORY) << wrote;
    EXPECT_TRUE(flushed == 0 || flushed == err::NOT_ENOUGH_MEMORY) << flushed;
    if (wrote != 0 || flushed != 0) {
      // Nothing is stuck: the same bytes go out in full now.
      ApiSetPointer(h, 0, 0);
      EXPECT_EQ(ApiWrite(h, data.data(), total, &done), 0u) << wrote << " " << flushed << " " << done << "\n"
                                                            << folder.ReadFile(u"appdata\\temp\\errlog.log");
      EXPECT_EQ(ApiFlush(h), 0u);
    }
    EXPECT_EQ(done, total);
    EXPECT_EQ(TheProcess().completion.pendingSmallWrites.load(), 0);
    ApiClose(h);
    EXPECT_TRUE(Files() == data) << "bytes reported written are missing";
    if (!failedOne || HasFailure()) break;
  }
  EXPECT_TRUE(answered8);
}

INSTANTIATE_TEST_SUITE_P(WriteFlags, OutOfMemoryTest, ::testing::Values(5u, 7u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& item) {
                           return "writeflags" + std::to_string(item.param);
                         });

}  // namespace
}  // namespace orvane
