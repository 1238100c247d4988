// A handle's buffered writes: at most one range per index segment, each reaching to
// its segment's end.
#pragma once

#include <cstdint>
#include <map>

namespace orvane {

struct BlockPool;

struct DirtyRange {
  std::uint64_t start = 0;
  std::uint32_t span = 0;    // bytes from start to the segment end; the pool allocation size
  std::uint32_t filled = 0;  // valid bytes from start
  std::uint8_t* buffer = nullptr;
  std::uint32_t stamp = 0;    // calendar seconds of the last write into it
  BlockPool* pool = nullptr;  // where `buffer` came from and goes back to
  // Written out, and kept until the handle's writes are known to have landed
  // (SettleIssuedRanges): a write that fails when it completes leaves it buffered.
  bool issued = false;
};

// Ranges ordered by position; overlapping ranges compare equal.
struct DirtyRangeKey {
  std::uint64_t start;
  std::uint64_t span;
};
struct DirtyRangeOrder {
  bool operator()(const DirtyRangeKey& a, const DirtyRangeKey& b) const { return a.start + a.span <= b.start; }
};
using DirtyRangeMap = std::map<DirtyRangeKey, DirtyRange, DirtyRangeOrder>;

// The range whose span holds byte `x`, or end().
DirtyRangeMap::iterator FindRangeHolding(DirtyRangeMap& map, std::uint64_t x);

// Gives the range's blocks back to the pool and removes it.
void ReleaseRange(DirtyRangeMap& map, DirtyRangeMap::iterator range);

}  // namespace orvane
