// The block pool's process-wide state, behind block_cache.h. Only the pool's own code
// and the test programs' reset (which puts a process back to its state at load) use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cache/block_cache.h"
#include "os/sync.h"

namespace orvane {

constexpr std::uint32_t POOL_BLOCKS = BLOCKS_PER_CHUNK * POOL_CHUNKS;  // 4096
constexpr std::uintptr_t POOL_NOT_SET_UP = 0;
constexpr std::uintptr_t POOL_UNUSABLE = 1;

struct BlockPoolState {
  Mutex lock;
  // POOL_NOT_SET_UP, POOL_UNUSABLE or the region; any value below one block means no pool.
  std::atomic<std::uintptr_t> base{POOL_NOT_SET_UP};
  std::size_t sizeBytes = 0;
  std::uint32_t bitmap[POOL_BLOCKS / 32] = {};  // bit set: block in use (or beyond the pool)
  std::uint32_t chunkUse[POOL_CHUNKS] = {};     // blocks handed out; chunk 0 one more from set-up
};

// Made at load and never destroyed, so late frees at process exit find it intact.
BlockPoolState& TheBlockPool();

inline bool PoolUsable(std::uintptr_t base) { return base >= BLOCK_BYTES; }

}  // namespace orvane
