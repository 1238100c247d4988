// The process-wide write-back pool: one reserved region of at most 256 MiB, handed out
// in runs of whole 64 KiB blocks (at most 32, never across a 64 MiB chunk) and
// committed one chunk at a time while the chunk holds a block in use. A request the
// pool cannot serve gets nothing at once; nobody waits for pool memory.
//
// Thread-safe; the pool's lock is always the innermost lock of its callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

constexpr std::uint32_t BLOCK_BYTES = 64 * 1024;
constexpr std::uint32_t BLOCKS_PER_CHUNK = 1024;
constexpr std::size_t CHUNK_BYTES = std::size_t(BLOCK_BYTES) * BLOCKS_PER_CHUNK;
constexpr std::uint32_t POOL_CHUNKS = 4;
constexpr std::uint32_t MAX_RUN_BLOCKS = 32;

// The pool's size for the blockcache setting as read (MiB, taken as unsigned, so a
// negative one asks for the most): rounded up to whole chunks, at most 256 MiB.
std::size_t PoolBytesFor(std::int32_t blockCacheMiB);

// Sets the pool up with PoolBytesFor(blockCacheMiB). Does nothing once the pool has
// been set up, whether that worked or not. A size of 0, or a failed reserve or commit,
// leaves the pool unusable.
void BlockCacheSetUp(std::int32_t blockCacheMiB);

// A run of whole blocks holding at least `size` bytes, or null (size 0 or above 2 MiB,
// pool full or unusable, chunk not committable).
void* AllocateBlocks(std::uint32_t size);

// Gives back a run. `address` and `size` must be exactly those of the AllocateBlocks
// call that returned `address`; an address that is not a block of the pool is ignored.
void ReleaseBlocks(void* address, std::uint32_t size);

// Read-only views for tests.
std::size_t BlockCacheSizeBytes();         // 0 while not set up or unusable
bool BlockCacheChunkCommitted(std::uint32_t chunk);

}  // namespace orvane
