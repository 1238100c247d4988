// One step of a write: keep the bytes in the segment's range, or hand them to the
// write-out strategy.
#pragma once

#include <cstdint>

#include "cache/write_back.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out.h"

namespace orvane {

// Takes some of the `count` (at least 1) bytes at `position`: `*taken` says how many;
// the caller sends the rest again. Outside one-file mode a range is written out as
// soon as its bytes reach the end of the piece it starts in.
// A write that starts past the cached bytes of its segment's range first writes the
// range out, so a range never holds a hole.
// Results: 0; INVALID_BLOCK (9) for a write-out at a piece end that did not reach this
// call's bytes; WRITE_FAULT (29) for a write-out that fell short; or the strategy's code.
// On a failed write-out the range keeps its bytes and its former fill, and the step
// takes nothing.
std::uint32_t CacheWrite(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t position, const std::uint8_t* source,
                         std::uint32_t count, std::uint32_t* taken);

}  // namespace orvane
