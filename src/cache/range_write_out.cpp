// One range written out, marked issued, and settled once its writes are known: let go,
// or buffered again when a write failed.
#include "cache/range_write_out.h"

#include <iterator>

#include "os/os.h"

namespace orvane {

WriteResult WriteOutRange(WriteBack& writeBack, DirtyRangeMap::iterator range, HandlePieces& pieces) {
  DirtyRange& r = range->second;
  if (r.issued) return 0;
  std::uint32_t done = 0;
  std::uint32_t code = pieces.WriteOut().WriteRun(r.buffer, r.start, r.filled, &done, pieces);
  if (code == 0 && done < r.filled) code = err::WRITE_FAULT;
  if (code == 0) MarkIssued(writeBack, r);
  return code;
}

void MarkIssued(WriteBack& writeBack, DirtyRange& range) {
  range.issued = true;
  ++writeBack.issuedRanges;
  writeBack.lastIssued = range.start;
}

namespace {

void SettleRange(DirtyRangeMap& map, DirtyRangeMap::iterator it, std::uint32_t failure) {
  if (failure == 0)
    ReleaseRange(map, it);
  else
    it->second.issued = false;
}

}  // namespace

WriteResult SettleIssuedRanges(WriteBack& writeBack, HandlePieces& pieces) {
  if (writeBack.issuedRanges == 0) return 0;
  // Which write failed is not told apart: writing a landed range again is harmless.
  const std::uint32_t failure = FinishHandleWrites(pieces);
  DirtyRangeMap& map = writeBack.ranges;
  // The write path issues one range at a time: found without a walk over the map.
  const auto last = writeBack.issuedRanges == 1 ? FindRangeHolding(map, writeBack.lastIssued) : map.end();
  if (last != map.end() && last->second.issued) {
    SettleRange(map, last, failure);
  } else {
    for (auto it = map.begin(); it != map.end();) {
      const auto next = std::next(it);
      if (it->second.issued) SettleRange(map, it, failure);
      it = next;
    }
  }
  writeBack.issuedRanges = 0;
  pieces.pendingError.Keep(failure);
  return failure;
}

}  // namespace orvane
