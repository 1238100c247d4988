// Writing one buffered range out as it stands.
#pragma once

#include <cstdint>

#include "cache/dirty_range_map.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out.h"

namespace orvane {

// Writes the range's filled bytes with the handle's write-out strategy. Only when every byte went out is the
// range released and removed; otherwise it stays for a later attempt and the result is
// the strategy's code, or WRITE_FAULT (29) when it dealt with fewer bytes.
std::uint32_t WriteOutRange(DirtyRangeMap& map, DirtyRangeMap::iterator range, HandlePieces& pieces);

}  // namespace orvane
