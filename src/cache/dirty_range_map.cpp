// Looking up the range that holds a position, and giving a range's blocks back.
#include "cache/dirty_range_map.h"

#include "cache/block_cache.h"

namespace orvane {

DirtyRangeMap::iterator FindRangeHolding(DirtyRangeMap& map, std::uint64_t x) {
  // The first range that ends above x; it holds x only if it starts at or before it.
  auto it = map.lower_bound(DirtyRangeKey{x, 1});
  if (it == map.end() || it->second.start > x) return map.end();
  return it;
}

void ReleaseRange(DirtyRangeMap& map, DirtyRangeMap::iterator range) {
  ReleaseBlocks(*range->second.pool, range->second.buffer, range->second.span);
  map.erase(range);
}

}  // namespace orvane
