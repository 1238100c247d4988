/*
 * Checks the pool that hands out runs of 64 KiB blocks from one reserved region and commits that
 * region chunk by chunk. The fixture puts MemoryLog in front of the fault-injecting test layer
 * before a pool exists, so the requests to virtual memory can be compared with what the pool
 * returned. A test sets the pool up once, then allocates and releases, with addresses checked as
 * offsets from the reserved base. Single-threaded tests rely on the lowest fitting run being
 * chosen; the last test runs eight threads against a shared pool.
 */
#include "cache/block_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/test_os.h"

namespace orvane {
namespace {

using test::OsCall;

constexpr std::uint32_t MIB = 1024 * 1024;

struct Span {
  std::uintptr_t address;
  std::size_t size;
  bool operator==(const Span& other) const { return address == other.address && size == other.size; }
};

// Records what the pool asks of virtual memory.
class MemoryLog : public OsWrapper {
 public:
  explicit MemoryLog(OsLayer* target) : OsWrapper(target) {}

  std::uint32_t ReserveMemory(std::size_t size, void** address) override {
    std::uint32_t result = OsWrapper::ReserveMemory(size, address);
    // A failed reserve is logged too, with address 0, because the out parameter is read only on
    // success.
    Record(reserves, result == 0 ? *address : nullptr, size);
    return result;
  }
  std::uint32_t CommitMemory(void* address, std::size_t size) override {
    std::uint32_t result = OsWrapper::CommitMemory(address, size);
    // Only commits that succeeded are logged, so their number can be set against the decommits.
    if (result == 0) Record(commits, address, size);
    return result;
  }
  std::uint32_t DecommitMemory(void* address, std::size_t size) override {
    // Logged before the call is passed on, whatever its result.
    Record(decommits, address, size);
    return OsWrapper::DecommitMemory(address, size);
  }
  std::uint32_t ReleaseMemory(void* address, std::size_t size) override {
    Record(releases, address, size);
    return OsWrapper::ReleaseMemory(address, size);
  }

  std::vector<Span> reserves, commits, decommits, releases;

 private:
  void Record(std::vector<Span>& list, void* address, std::size_t size) {
    // The concurrent test reaches these lists from several threads at once.
    std::lock_guard<std::mutex> guard(mutex_);
    list.push_back({reinterpret_cast<std::uintptr_t>(address), size});
  }
  std::mutex mutex_;
};

class BlockCacheTest : public ::testing::Test {
 protected:
  // `os` is declared before `memory`, so its fault layer already exists when the log is placed on
  // top of it.
  BlockCacheTest() : memory(&os.faults) {
    InstallOs(&memory);
    NewPool();
  }
  ~BlockCacheTest() override {
    pool.reset();  // its region goes back through the layer that reserved it
    // `memory` is destroyed before `os`, so it must not stay installed while `os` is torn down.
    InstallOs(&os.faults);
  }

  // A pool not yet set up, in place of the one before.
  void NewPool() {
    // Destroys the old pool before the new one is built; the assignment alone would do it the
    // other way round.
    pool.reset();
    pool = std::make_unique<BlockPool>();
  }

  // Sets up a pool and returns its first block.
  std::uintptr_t SetUpPool(std::int32_t mib) {
    BlockCacheSetUp(*pool, mib);
    // The base comes from the log, as the address of the latest reserve. It is 0 when nothing was
    // reserved, as with a size of 0.
    return memory.reserves.empty() ? 0 : memory.reserves.back().address;
  }
  // Addresses are handled as integers, so tests can also work with ones outside the pool.
  std::uintptr_t Allocate(std::uint32_t size) { return reinterpret_cast<std::uintptr_t>(AllocateBlocks(*pool, size)); }
  void Release(std::uintptr_t address, std::uint32_t size) {
    ReleaseBlocks(*pool, reinterpret_cast<void*>(address), size);
  }

  test::ScopedTestOs os;
  MemoryLog memory;
  std::unique_ptr<BlockPool> pool;
};

struct SizeCase {
  std::int32_t mib;
  std::size_t poolBytes;
};

TEST_F(BlockCacheTest, PoolSizeIsTheSettingInWholeChunksUpTo256MiB) {
  // The setting is rounded up to chunks of 64 MiB and capped at four of them: 65 gives 128 MiB and
  // 193 gives 256. As unsigned, -1 is a huge number and meets the cap.
  const SizeCase cases[] = {
      {0, 0},           {1, 64 * MIB},     {64, 64 * MIB},    {65, 128 * MIB},   {100, 128 * MIB}, {192, 192 * MIB},
      {193, 256 * MIB}, {1000, 256 * MIB}, {5000, 256 * MIB}, {4096, 256 * MIB}, {-1, 256 * MIB},  // taken as unsigned
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.mib);
    NewPool();
    // Cleared after the old pool has gone, so the counts below belong to this case alone.
    memory.reserves.clear();
    memory.commits.clear();
    std::uintptr_t base = SetUpPool(c.mib);
    EXPECT_EQ(BlockCacheSizeBytes(*pool), c.poolBytes);
    EXPECT_EQ(PoolBytesFor(c.mib), c.poolBytes);  // the rule the tool shows
    if (c.poolBytes == 0) {
      EXPECT_TRUE(memory.reserves.empty());
      EXPECT_EQ(Allocate(1), 0u);
      continue;
    }
    ASSERT_EQ(memory.reserves.size(), 1u);
    EXPECT_EQ(memory.reserves[0].size, c.poolBytes);
    ASSERT_EQ(memory.commits.size(), 1u);
    // Whatever the pool's size, set-up commits just the first chunk.
    EXPECT_TRUE((memory.commits[0] == Span{base, CHUNK_BYTES}));
    EXPECT_TRUE(BlockCacheChunkCommitted(*pool, 0));
  }
}

TEST_F(BlockCacheTest, SecondSetUpChangesNothing) {
  SetUpPool(64);
  BlockCacheSetUp(*pool, 256);
  BlockCacheSetUp(*pool, 0);
  // Neither the larger size nor the 0 replaces the first setting.
  EXPECT_EQ(BlockCacheSizeBytes(*pool), 64 * MIB);
  EXPECT_EQ(memory.reserves.size(), 1u);
}

TEST_F(BlockCacheTest, UnusablePoolServesNothing) {
  BlockCacheSetUp(*pool, 0);
  EXPECT_EQ(Allocate(1), 0u);
  EXPECT_EQ(Allocate(2 * MIB), 0u);
  Release(0x10000000, 1);       // ignored
  BlockCacheSetUp(*pool, 128);  // set up once, even when that made it unusable
  EXPECT_EQ(Allocate(1), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::ReserveMemory), 0);
  EXPECT_EQ(os.faults.Calls(OsCall::CommitMemory), 0);
}

TEST_F(BlockCacheTest, FailedReserveOrCommitAtSetUpLeavesThePoolUnusable) {
  os.faults.Fail({OsCall::ReserveMemory, err::NOT_ENOUGH_MEMORY, 0, 1, {}});
  BlockCacheSetUp(*pool, 128);
  EXPECT_EQ(Allocate(1), 0u);
  EXPECT_EQ(BlockCacheSizeBytes(*pool), 0u);

  NewPool();
  os.faults.Fail({OsCall::CommitMemory, err::NOT_ENOUGH_MEMORY, 0, 1, {}});
  // The reserve succeeds here and the commit after it fails, so there is a region to give back.
  std::uintptr_t base = SetUpPool(128);
  EXPECT_EQ(Allocate(1), 0u);
  EXPECT_FALSE(BlockCacheChunkCommitted(*pool, 0));
  // The region is not kept for a pool that cannot be used.
  ASSERT_EQ(memory.releases.size(), 1u);
  EXPECT_EQ(memory.releases[0].address, base);
}

struct RequestCase {
  std::uint32_t size;
  std::uint32_t blocks;  // 0: refused
};

TEST_F(BlockCacheTest, RequestTakesWholeBlocksUpTo32) {
  const std::uintptr_t base = SetUpPool(256);
  // A size is rounded up to blocks of 64 KiB: 65537 bytes need 2. 2 MiB is exactly 32, and a byte
  // more would need 33, which is refused.
  const RequestCase cases[] = {
      {0, 0},        {1, 1},           {65536, 1},       {65537, 2}, {MIB, 16}, {2 * MIB - 1, 32},
      {2 * MIB, 32}, {2 * MIB + 1, 0}, {0xFFFFFFFFu, 0},  // its block count wraps to 0
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.size);
    std::uintptr_t run = Allocate(c.size);
    if (c.blocks == 0) {
      EXPECT_EQ(run, 0u);
      continue;
    }
    EXPECT_EQ(run, base);
    // The next free block follows the run.
    EXPECT_EQ(Allocate(1), base + std::uintptr_t(c.blocks) * BLOCK_BYTES);
    // Both runs go back so that the next case starts at block 0 again. A release takes the size
    // that was requested, not the rounded one.
    Release(base + std::uintptr_t(c.blocks) * BLOCK_BYTES, 1);
    Release(run, c.size);
  }
}

TEST_F(BlockCacheTest, TwoOneByteRequestsAreOneBlockApart) {
  const std::uintptr_t base = SetUpPool(128);
  std::uintptr_t a = Allocate(1);
  std::uintptr_t b = Allocate(1);
  EXPECT_EQ(a, base);
  // Written as a number, so this also fixes the block size itself.
  EXPECT_EQ(b, a + 64 * 1024);
}

TEST_F(BlockCacheTest, BlocksBeyondThePoolAreNeverHandedOut) {
  const std::uintptr_t base = SetUpPool(100);  // 128 MiB: blocks 0 to 2047
  std::vector<std::uintptr_t> blocks;
  // Takes single blocks until the pool returns 0. 128 MiB in blocks of 64 KiB makes 2048, and each
  // comes right after the one before.
  for (std::uintptr_t b; (b = Allocate(1)) != 0;) blocks.push_back(b);
  ASSERT_EQ(blocks.size(), 2048u);
  for (std::size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(blocks[i], base + i * BLOCK_BYTES);
  for (std::uintptr_t b : blocks) Release(b, 1);
  EXPECT_EQ(Allocate(1), base);  // all of it came back
}

TEST_F(BlockCacheTest, RunNeverCrossesAChunk) {
  const std::uintptr_t base = SetUpPool(128);
  // Fill the pool so that blocks 1008-1023 and 1024-1039 are runs of their own.
  std::vector<std::pair<std::uintptr_t, std::uint32_t>> runs;
  auto take = [&](std::uint32_t blocks) {
    std::uintptr_t run = Allocate(blocks * BLOCK_BYTES);
    ASSERT_NE(run, 0u);
    runs.push_back({run, blocks * BLOCK_BYTES});
  };
  // 31 runs of 32 blocks cover 0 to 991 and the next 16 end at 1007, which puts the two runs of
  // interest on either side of block 1024. The rest covers 1040 to 2047.
  for (int i = 0; i < 31; ++i) take(32);
  take(16);
  take(16);  // 1008
  take(16);  // 1024
  for (int i = 0; i < 31; ++i) take(32);
  take(16);
  ASSERT_EQ(Allocate(1), 0u);  // full
  ASSERT_EQ(runs[32].first, base + 1008 * std::uintptr_t(BLOCK_BYTES));
  ASSERT_EQ(runs[33].first, base + 1024 * std::uintptr_t(BLOCK_BYTES));

  Release(runs[32].first, runs[32].second);
  Release(runs[33].first, runs[33].second);
  EXPECT_EQ(Allocate(2 * MIB), 0u);  // 32 free blocks in a row, but across the chunk boundary
  // 17 blocks is the smallest request that would have to cross the boundary, as each side has 16
  // free.
  EXPECT_EQ(Allocate(17 * BLOCK_BYTES), 0u);
  EXPECT_EQ(Allocate(16 * BLOCK_BYTES), runs[32].first);
  EXPECT_EQ(Allocate(16 * BLOCK_BYTES), runs[33].first);
}

TEST_F(BlockCacheTest, OtherChunksAreCommittedWhileInUseButChunkZeroStays) {
  const std::uintptr_t base = SetUpPool(256);
  std::vector<std::uintptr_t> chunkZero;
  // 32 runs of 2 MiB fill the 64 MiB of chunk 0, the last one starting at 62 MiB, so the next
  // request has to go to chunk 1.
  for (int i = 0; i < 32; ++i) chunkZero.push_back(Allocate(2 * MIB));
  ASSERT_EQ(chunkZero.back(), base + 62 * MIB);
  EXPECT_FALSE(BlockCacheChunkCommitted(*pool, 1));

  std::uintptr_t first = Allocate(1);
  std::uintptr_t second = Allocate(3 * BLOCK_BYTES);
  ASSERT_EQ(first, base + CHUNK_BYTES);
  ASSERT_EQ(second, first + BLOCK_BYTES);
  EXPECT_TRUE(BlockCacheChunkCommitted(*pool, 1));
  ASSERT_EQ(memory.commits.size(), 2u);  // chunk 0 at set-up, chunk 1 once
  EXPECT_TRUE((memory.commits[1] == Span{base + CHUNK_BYTES, CHUNK_BYTES}));
  std::memset(reinterpret_cast<void*>(second), 0x5A, 3 * BLOCK_BYTES);  // really usable

  Release(first, 1);
  // The second run still uses chunk 1, so the chunk stays committed until that is released too.
  EXPECT_TRUE(memory.decommits.empty());
  Release(second, 3 * BLOCK_BYTES);
  ASSERT_EQ(memory.decommits.size(), 1u);
  EXPECT_TRUE((memory.decommits[0] == Span{base + CHUNK_BYTES, CHUNK_BYTES}));
  EXPECT_FALSE(BlockCacheChunkCommitted(*pool, 1));

  // Chunk 0 becomes entirely free here and still must not be decommitted; the write below would
  // fault if it were.
  for (std::uintptr_t run : chunkZero) Release(run, 2 * MIB);
  EXPECT_EQ(memory.decommits.size(), 1u);
  EXPECT_TRUE(BlockCacheChunkCommitted(*pool, 0));
  std::memset(reinterpret_cast<void*>(base), 0x5A, 2 * MIB);
}

TEST_F(BlockCacheTest, ChunkThatCannotBeCommittedGivesNothingAndChangesNothing) {
  const std::uintptr_t base = SetUpPool(128);
  std::vector<std::uintptr_t> chunkZero;
  for (int i = 0; i < 32; ++i) chunkZero.push_back(Allocate(2 * MIB));
  os.faults.Fail({OsCall::CommitMemory, err::NOT_ENOUGH_MEMORY, 0, 1, {}});
  EXPECT_EQ(Allocate(1), 0u);
  EXPECT_FALSE(BlockCacheChunkCommitted(*pool, 1));
  // Chunk 0 still serves a block given back.
  Release(chunkZero[5], 2 * MIB);
  EXPECT_EQ(Allocate(1), chunkZero[5]);
  // The freed run in chunk 0 has only 31 blocks left, so this goes to chunk 1. Getting that
  // chunk's first address shows that the failed attempt left no block there marked as used.
  EXPECT_EQ(Allocate(2 * MIB), base + CHUNK_BYTES);  // the commit works again
}

TEST_F(BlockCacheTest, ReleaseOfAnAddressNotFromThePoolIsIgnored) {
  const std::uintptr_t base = SetUpPool(128);
  std::uintptr_t run = Allocate(1);
  Release(run + 1, 1);                                    // not on a block boundary
  Release(base - BLOCK_BYTES, 1);                         // below the pool
  Release(base + 4096 * std::uintptr_t(BLOCK_BYTES), 1);  // beyond the bitmap
  Release(run, 2 * MIB + 1);                              // more than a run can be
  // The block after `run` comes next, so none of the four calls freed anything.
  EXPECT_EQ(Allocate(1), run + BLOCK_BYTES);              // `run` is still in use
  EXPECT_TRUE(memory.decommits.empty());
}

TEST_F(BlockCacheTest, ConcurrentUseNeverHandsOutABlockTwice) {
  SetUpPool(128);
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 3000;
  // Threads wait for this, so that early ones do not finish before the others have been created.
  std::atomic<bool> go{false};
  std::atomic<int> overlaps{0};
  // Chunk 0 held nearly full throughout, so the threads meet in chunk 1 however they are
  // scheduled, and its commit and decommit are in play.
  std::vector<void*> filler;
  // Takes 31 runs, 62 MiB of the 64, which leaves 32 blocks free in chunk 0.
  for (std::size_t held = 0; held + 2 * MIB < CHUNK_BYTES; held += 2 * MIB)
    filler.push_back(AllocateBlocks(*pool, 2 * MIB));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([this, t, &go, &overlaps] {
      // Every thread has its own fixed seed, though how the threads interleave still varies
      // between runs.
      std::mt19937 random(1234 + t);
      std::vector<std::pair<std::uint8_t*, std::uint32_t>> held;
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < ROUNDS; ++round) {
        if (held.size() < 12 && random() % 3 != 0) {
          std::uint32_t size = 1 + random() % (2 * MIB);
          auto* run = static_cast<std::uint8_t*>(AllocateBlocks(*pool, size));
          // Getting nothing is normal here: eight threads with up to 12 runs each can ask for more
          // than the pool has left.
          if (!run) continue;
          // Marks the first byte of each block and the last byte of the run with the thread's
          // number. It starts at 1, so fresh zeroed memory cannot pass for a mark.
          for (std::uint32_t at = 0; at < size; at += BLOCK_BYTES) run[at] = static_cast<std::uint8_t>(t + 1);
          run[size - 1] = static_cast<std::uint8_t>(t + 1);
          held.push_back({run, size});
        } else if (!held.empty()) {
          std::size_t i = random() % held.size();
          auto [run, size] = held[i];
          // A block given to two threads would carry the other one's number. This has to be
          // checked before the release, after which another thread may write there.
          bool intact = run[size - 1] == t + 1;
          for (std::uint32_t at = 0; at < size; at += BLOCK_BYTES) intact = intact && run[at] == t + 1;
          if (!intact) ++overlaps;
          ReleaseBlocks(*pool, run, size);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      // With the leftovers returned no thread holds a block, so chunk 1 must end up decommitted.
      for (auto [run, size] : held) ReleaseBlocks(*pool, run, size);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (void* run : filler) ReleaseBlocks(*pool, run, 2 * MIB);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_TRUE(BlockCacheChunkCommitted(*pool, 0));
  EXPECT_FALSE(BlockCacheChunkCommitted(*pool, 1));
  EXPECT_GT(memory.commits.size(), 1u);  // chunk 1 was in play
  // The first commit is chunk 0 at set-up and is never undone. Every later one is for chunk 1,
  // which ends empty, so each must have its decommit.
  EXPECT_EQ(memory.commits.size() - 1, memory.decommits.size());
}

}  // namespace
}  // namespace orvane
