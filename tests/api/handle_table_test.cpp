#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "api/handle_table.h"

namespace orvane {
namespace {

OpenHandle* Fake(std::uintptr_t n) { return reinterpret_cast<OpenHandle*>(n * 16); }

TEST(HandleTable, ReservedValuesNeverDecode) {
  for (std::uint32_t value : {0u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80001234u, 0x12345678u})
    EXPECT_EQ(DecodeHandle(value), nullptr) << std::hex << value;
}

TEST(HandleTable, OpenHandlesDecodeAndClosedOnesDoNot) {
  std::uint32_t a = RegisterHandle(Fake(1));
  std::uint32_t b = RegisterHandle(Fake(2));
  ASSERT_NE(a, INVALID_HANDLE_VALUE32);
  EXPECT_NE(a & 0x80000000u, 0u);
  EXPECT_NE(a, 0x80000000u);
  EXPECT_EQ(DecodeHandle(a), Fake(1));
  EXPECT_EQ(DecodeHandle(b), Fake(2));
  UnregisterHandle(a);
  EXPECT_EQ(DecodeHandle(a), nullptr);
  EXPECT_EQ(DecodeHandle(b), Fake(2));
  UnregisterHandle(a);  // a second close changes nothing
  EXPECT_EQ(DecodeHandle(b), Fake(2));
  UnregisterHandle(b);
}

TEST(HandleTable, AReusedSlotDoesNotReviveTheOldValue) {
  std::uint32_t old = RegisterHandle(Fake(3));
  UnregisterHandle(old);
  // Cycle through enough handles that the old slot is handed out again.
  std::vector<std::uint32_t> fresh;
  bool reused = false;
  for (int i = 0; i < 70000 && !reused; ++i) {
    std::uint32_t h = RegisterHandle(Fake(4));
    ASSERT_NE(h, INVALID_HANDLE_VALUE32);
    reused = (h & 0xFFFF) == (old & 0xFFFF);
    EXPECT_NE(h, old);
    UnregisterHandle(h);
  }
  EXPECT_TRUE(reused);
  EXPECT_EQ(DecodeHandle(old), nullptr);
}

TEST(HandleTable, ConcurrentOpenAndDecode) {
  std::atomic<bool> stop{false};
  std::uint32_t stable = RegisterHandle(Fake(9));
  std::thread reader([&] {
    while (!stop) ASSERT_EQ(DecodeHandle(stable), Fake(9));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      std::set<std::uint32_t> mine;
      for (int i = 0; i < 2000; ++i) {
        std::uint32_t h = RegisterHandle(Fake(100 + t));
        ASSERT_TRUE(mine.insert(h).second);
        ASSERT_EQ(DecodeHandle(h), Fake(100 + t));
      }
      for (std::uint32_t h : mine) UnregisterHandle(h);
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  UnregisterHandle(stable);
  EXPECT_EQ(OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace orvane
