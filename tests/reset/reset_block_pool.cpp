/*
 * Destroys the pool and rebuilds it in place, so its address stays valid.
 */
#include "api/process.h"
#include "os/os.h"
#include "reset/process_reset.h"

namespace orvane {

void BlockCacheTestReset() {
  BlockPool& pool = TheProcess().pool;
  pool.~BlockPool();
  new (&pool) BlockPool();
}

}  // namespace orvane
