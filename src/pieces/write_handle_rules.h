// When a write handle that the handle leaves behind is worth keeping open.
#pragma once

#include <cstdint>

namespace orvane {

// A piece not yet fully written through this handle keeps its write handle parked
// (within the handle's file limit), whatever its size: a host writing pages at random
// returns to the same pieces, and reopening one costs several system calls per write.
// A piece written to its size is done with, as a piece downloaded in order is.
inline bool WorthParking(std::uint64_t pieceSize, std::uint64_t written) { return written < pieceSize; }

}  // namespace orvane
