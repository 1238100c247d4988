/*
 * Offers only the filled bytes, not the whole span, and reads nothing from the range after its
 * release, which erases the map entry.
 */
#include "cache/range_write_out.h"

#include "os/os.h"

namespace orvane {

std::uint32_t WriteOutRange(DirtyRangeMap& map, DirtyRangeMap::iterator range, HandlePieces& pieces) {
  const DirtyRange& r = range->second;
  std::uint32_t done = 0;
  std::uint32_t code = pieces.WriteOut().WriteRun(r.buffer, r.start, r.filled, &done, pieces);
  if (code == 0 && done < r.filled) code = err::WRITE_FAULT;
  if (code == 0) ReleaseRange(map, range);
  return code;
}

}  // namespace orvane
