// The process-wide write-back pool: one reserved region of at most 256 MiB, handed out
// in runs of whole 64 KiB blocks (at most 32, never across a 64 MiB chunk) and
// committed one chunk at a time while the chunk holds a block in use. A request the
// pool cannot serve gets nothing at once; nobody waits for pool memory.
//
// Thread-safe; the pool's lock is always the innermost lock of its callers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "config/settings_table.h"
#include "os/sync.h"

namespace orvane {

constexpr std::uint32_t BLOCK_BYTES = 64 * 1024;
constexpr std::uint32_t BLOCKS_PER_CHUNK = 1024;
constexpr std::size_t CHUNK_BYTES = std::size_t(BLOCK_BYTES) * BLOCKS_PER_CHUNK;
constexpr std::uint32_t POOL_CHUNKS = 4;
constexpr std::uint32_t MAX_RUN_BLOCKS = 32;
constexpr std::uint32_t POOL_BLOCKS = BLOCKS_PER_CHUNK * POOL_CHUNKS;  // 4096
constexpr std::uintptr_t POOL_NOT_SET_UP = 0;
constexpr std::uintptr_t POOL_UNUSABLE = 1;

// One pool. The process's owner (api/process.h) holds the module's and never destroys
// it, so late frees at process exit find it intact; a test makes its own.
struct BlockPool {
  BlockPool() noexcept = default;
  // Gives the region back through the OS layer; no block may be in use.
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  Mutex lock;
  // POOL_NOT_SET_UP, POOL_UNUSABLE or the region; any value below one block means no pool.
  std::atomic<std::uintptr_t> base{POOL_NOT_SET_UP};
  std::size_t sizeBytes = 0;
  std::uint32_t bitmap[POOL_BLOCKS / 32] = {};  // bit set: block in use (or beyond the pool)
  std::uint32_t chunkUse[POOL_CHUNKS] = {};     // blocks handed out; chunk 0 one more from set-up
};

// The pool's size for the blockcache setting is the table's rule (PoolBytesFor in
// config/settings_table.h), in the pool's chunks.
static_assert(CHUNK_BYTES == POOL_STEP_BYTES && CHUNK_BYTES * POOL_CHUNKS == POOL_MOST_BYTES);

// Sets the pool up with PoolBytesFor(blockCacheMiB). Does nothing once the pool has
// been set up, whether that worked or not. A size of 0, or a failed reserve or commit,
// leaves the pool unusable.
void BlockCacheSetUp(BlockPool& pool, std::int32_t blockCacheMiB);

// A run of whole blocks holding at least `size` bytes, or null (size 0 or above 2 MiB,
// pool full or unusable, chunk not committable).
void* AllocateBlocks(BlockPool& pool, std::uint32_t size);

// Gives back a run. `address` and `size` must be exactly those of the AllocateBlocks
// call that returned `address`; an address that is not a block of the pool is ignored.
void ReleaseBlocks(BlockPool& pool, void* address, std::uint32_t size);

// Read-only views for tests and the benchmark; inline, so the module holds none of them.
inline std::size_t BlockCacheSizeBytes(BlockPool& pool) {  // 0 while not set up or unusable
  MutexHold guard(pool.lock);
  return pool.base.load(std::memory_order_relaxed) >= BLOCK_BYTES ? pool.sizeBytes : 0;
}
inline bool BlockCacheChunkCommitted(BlockPool& pool, std::uint32_t chunk) {
  MutexHold guard(pool.lock);
  return chunk < POOL_CHUNKS && pool.base.load(std::memory_order_relaxed) >= BLOCK_BYTES && pool.chunkUse[chunk] > 0;
}

}  // namespace orvane
