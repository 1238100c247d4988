// The pool's bitmap of 64 KiB blocks: finding a run inside one chunk, committing a
// chunk on its first block in use and decommitting it when its last goes.
#include "cache/block_cache.h"

#include <atomic>

#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

// Tracks the pool at two levels: one bit per block says which blocks are taken, and one count per
// chunk says when its memory must be committed or can be given up. Set-up publishes the base
// address only after the other fields are ready, so allocation and release can turn away an
// unusable pool before taking the lock. Under the lock, the bitmap, the chunk count and the commit
// state change together.
constexpr std::uint32_t SEARCH_WORDS = POOL_BLOCKS / 16;
constexpr std::uint32_t SEARCH_WORDS_PER_CHUNK = BLOCKS_PER_CHUNK / 16;
// Rounds up, so 65537 bytes need 2 blocks. Sizes above 0xFFFF0000 wrap in the addition and give 0,
// which both callers refuse.
std::uint32_t BlocksFor(std::uint32_t size) { return (size + (BLOCK_BYTES - 1)) >> 16; }

void* ChunkAddress(std::uintptr_t base, std::uint32_t chunk) {
  return reinterpret_cast<void*>(base + std::uintptr_t(chunk) * CHUNK_BYTES);
}

// Search word i: blocks 16i to 16i + 15, bit 0 the lowest block.
std::uint32_t SearchWord(const BlockPool& pool, std::uint32_t i) {
  // Word 3, for example, is the upper half of bitmap[1]: blocks 48 to 63.
  return (pool.bitmap[i / 2] >> (16 * (i % 2))) & 0xFFFFu;
}

// First block of the first run of n free blocks inside one chunk, or POOL_BLOCKS.
std::uint32_t FindRun(const BlockPool& pool, std::uint32_t n) {
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < SEARCH_WORDS; ++i) {
    // The count carries over from one search word to the next, but starts again at a chunk
    // boundary, because a run is committed and counted in a single chunk.
    if (i % SEARCH_WORDS_PER_CHUNK == 0) run = 0;
    std::uint32_t word = SearchWord(pool, i);
    if (word == 0xFFFFu) {
      run = 0;
      continue;
    }
    for (std::uint32_t bit = 0; bit < 16; ++bit) {
      if (word & (1u << bit)) {
        run = 0;
      } else if (++run == n) {
        // With n = 3 and blocks 15 to 17 free, the run completes at i = 1, bit = 1, giving 16 + 1
        // + 1 - 3 = 15.
        return 16 * i + bit + 1 - n;
      }
    }
  }
  return POOL_BLOCKS;
}

// The n bits of a run from `start`, across the two bitmap words it can touch.
std::uint64_t RunMask(std::uint32_t start, std::uint32_t n) { return ((std::uint64_t(1) << n) - 1) << (start % 32); }

void MarkUsed(BlockPool& pool, std::uint32_t start, std::uint32_t n) {
  std::uint64_t mask = RunMask(start, n);
  auto low = static_cast<std::uint32_t>(mask), high = static_cast<std::uint32_t>(mask >> 32);
  if (low) pool.bitmap[start / 32] |= low;
  // Start 30 with n = 4 sets bits 30 and 31 of one word and bits 0 and 1 of the next. Without the
  // test, a run in the last word would index past the bitmap.
  if (high) pool.bitmap[start / 32 + 1] |= high;
}

void MarkFree(BlockPool& pool, std::uint32_t start, std::uint32_t n) {
  std::uint64_t mask = ~RunMask(start, n);
  auto low = static_cast<std::uint32_t>(mask), high = static_cast<std::uint32_t>(mask >> 32);
  if (low != 0xFFFFFFFFu) pool.bitmap[start / 32] &= low;
  if (high != 0xFFFFFFFFu) pool.bitmap[start / 32 + 1] &= high;
}

bool PoolUsable(std::uintptr_t base) { return base >= BLOCK_BYTES; }

}  // namespace

BlockPool::~BlockPool() {
  const std::uintptr_t region = base.load(std::memory_order_relaxed);
  if (PoolUsable(region)) Os().ReleaseMemory(reinterpret_cast<void*>(region), sizeBytes);
}

void BlockCacheSetUp(BlockPool& pool, std::int32_t blockCacheMiB) {
  const std::size_t size = PoolBytesFor(blockCacheMiB);
  MutexHold guard(pool.lock);
  if (pool.base.load(std::memory_order_relaxed) != POOL_NOT_SET_UP) return;
  OsLayer& os = Os();
  void* region = nullptr;
  if (size == 0 || os.ReserveMemory(size, &region) != 0 || region == nullptr) {
    pool.base.store(POOL_UNUSABLE, std::memory_order_release);
    return;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(region);
  if (os.CommitMemory(region, CHUNK_BYTES) != 0 || !PoolUsable(base)) {
    os.ReleaseMemory(region, size);
    pool.base.store(POOL_UNUSABLE, std::memory_order_release);
    return;
  }
  pool.sizeBytes = size;
  // This extra count never goes back, so chunk 0 stays committed even with no block handed out.
  pool.chunkUse[0] += 1;
  // Blocks past a smaller pool's end count as used, so FindRun cannot return them: a 64 MiB pool
  // sets bits 1024 to 4095.
  for (auto block = static_cast<std::uint32_t>(size / BLOCK_BYTES); block < POOL_BLOCKS; ++block)
    pool.bitmap[block / 32] |= 1u << (block % 32);
  pool.base.store(base, std::memory_order_release);
}

void* AllocateBlocks(BlockPool& pool, std::uint32_t size) {
  const std::uintptr_t base = pool.base.load(std::memory_order_acquire);
  const std::uint32_t n = BlocksFor(size);
  if (!PoolUsable(base) || n == 0 || n > MAX_RUN_BLOCKS) return nullptr;
  MutexHold guard(pool.lock);
  const std::uint32_t start = FindRun(pool, n);
  if (start == POOL_BLOCKS) return nullptr;
  const std::uint32_t chunk = start / BLOCKS_PER_CHUNK;
  // Committing comes before any bookkeeping, so a failure leaves the bitmap and count unchanged.
  if (pool.chunkUse[chunk] == 0 && Os().CommitMemory(ChunkAddress(base, chunk), CHUNK_BYTES) != 0) return nullptr;
  pool.chunkUse[chunk] += n;
  MarkUsed(pool, start, n);
  return reinterpret_cast<void*>(base + std::uintptr_t(start) * BLOCK_BYTES);
}

void ReleaseBlocks(BlockPool& pool, void* address, std::uint32_t size) {
  const std::uintptr_t base = pool.base.load(std::memory_order_acquire);
  const std::uint32_t n = BlocksFor(size);
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address) - base;
  if (!PoolUsable(base) || n == 0 || n > MAX_RUN_BLOCKS || offset % BLOCK_BYTES != 0) return;
  // Also refuses addresses below the base, whose offset wrapped around.
  if (offset / BLOCK_BYTES + n > POOL_BLOCKS) return;
  const auto start = static_cast<std::uint32_t>(offset / BLOCK_BYTES);
  const std::uint32_t chunk = start / BLOCKS_PER_CHUNK;
  MutexHold guard(pool.lock);
  MarkFree(pool, start, n);
  pool.chunkUse[chunk] -= n;
  // Still under the lock, so no other thread can allocate from this chunk between the count
  // reaching 0 and the decommit.
  if (pool.chunkUse[chunk] == 0) Os().DecommitMemory(ChunkAddress(base, chunk), CHUNK_BYTES);
}

}  // namespace orvane
