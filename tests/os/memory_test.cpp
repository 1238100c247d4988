// Virtual memory: reserve, commit, decommit and release.
#include <gtest/gtest.h>

#include <cstring>

#include "os/os.h"

namespace orvane {
namespace {

// Takes one reservation through its life in the OS layer: reserve address space, commit part of
// it, decommit, commit again and release, then tries to use it after release. The calls return 0
// on success, and their order matters because each step relies on the state left by the one
// before.
constexpr std::size_t RESERVED = 1u << 20;
constexpr std::size_t CHUNK = 64u << 10;

bool AllZero(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(VirtualMemory, DecommittedPagesComeBackZeroed) {
  void* base = nullptr;
  ASSERT_EQ(0u, Os().ReserveMemory(RESERVED, &base));
  ASSERT_NE(nullptr, base);
  unsigned char* chunk = static_cast<unsigned char*>(base) + CHUNK;
  ASSERT_EQ(0u, Os().CommitMemory(chunk, CHUNK));
  EXPECT_TRUE(AllZero(chunk, CHUNK));
  // Dirties the pages; without this the zero check after the decommit would pass even if nothing
  // had been discarded.
  std::memset(chunk, 0xA5, CHUNK);

  // Committing again keeps what is there.
  ASSERT_EQ(0u, Os().CommitMemory(chunk, CHUNK));
  EXPECT_EQ(0xA5, chunk[CHUNK - 1]);

  ASSERT_EQ(0u, Os().DecommitMemory(chunk, CHUNK));
  ASSERT_EQ(0u, Os().CommitMemory(chunk, CHUNK));
  EXPECT_TRUE(AllZero(chunk, CHUNK));

  // The whole reservation can be committed and used.
  ASSERT_EQ(0u, Os().CommitMemory(base, RESERVED));
  std::memset(base, 1, RESERVED);
  EXPECT_EQ(0u, Os().ReleaseMemory(base, RESERVED));
}

TEST(VirtualMemory, ReleasedSpaceCannotBeCommittedOrReleasedAgain) {
  void* base = nullptr;
  ASSERT_EQ(0u, Os().ReserveMemory(RESERVED, &base));
  ASSERT_EQ(0u, Os().ReleaseMemory(base, RESERVED));
  EXPECT_NE(0u, Os().CommitMemory(base, CHUNK));
  EXPECT_NE(0u, Os().ReleaseMemory(base, RESERVED));
}

}  // namespace
}  // namespace orvane
