// Giving a closing handle's buffered ranges back to the pool.
#include "cache/write_back.h"

#include "cache/block_cache.h"

namespace orvane {

void TearDownWriteBack(WriteBack& writeBack) {
  for (auto& [key, range] : writeBack.ranges) ReleaseBlocks(*range.pool, range.buffer, range.span);
  writeBack.ranges.clear();
  writeBack.issuedRanges = 0;
}

}  // namespace orvane
