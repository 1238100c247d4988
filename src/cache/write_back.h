// The cache layer's state of one open handle: its buffered ranges and the time of the
// host's last write, which the ranges it touches are stamped with.
#pragma once

#include <cstdint>

#include "cache/dirty_range_map.h"

namespace orvane {

struct BlockPool;

struct WriteBack {
  BlockPool* pool = nullptr;  // the process's, given by the open; null: nothing is buffered
  DirtyRangeMap ranges;
  std::int64_t lastWriteTime = 0;  // calendar seconds
  std::uint32_t issuedRanges = 0;  // ranges marked issued, not yet settled
  std::uint64_t lastIssued = 0;    // start of the last range marked issued
};

// Gives the blocks of every range back to the pool and forgets the ranges, written out
// or not.
void TearDownWriteBack(WriteBack& writeBack);

}  // namespace orvane
