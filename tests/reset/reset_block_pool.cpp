#include "cache/block_pool_state.h"
#include "os/os.h"
#include "reset/process_reset.h"

namespace orvane {

void BlockCacheTestReset() {
  BlockPoolState& pool = TheBlockPool();
  MutexHold guard(pool.lock);
  const std::uintptr_t base = pool.base.load(std::memory_order_relaxed);
  if (PoolUsable(base)) Os().ReleaseMemory(reinterpret_cast<void*>(base), pool.sizeBytes);
  pool.sizeBytes = 0;
  for (auto& word : pool.bitmap) word = 0;
  for (auto& count : pool.chunkUse) count = 0;
  pool.base.store(POOL_NOT_SET_UP, std::memory_order_release);
}

}  // namespace orvane
