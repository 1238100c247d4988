// Reads through a handle that may still hold some of its own writes: bytes in its
// buffered ranges, a small whole-piece write on the completion thread, an overlapped
// write in flight. A read returns, for every byte, what the handle's last write of it
// counted as done.
#pragma once

#include <cstdint>

#include "cache/write_back.h"
#include "pieces/handle_pieces.h"

namespace orvane {

// Whether a read must look past the files: the one check on the path of every read.
inline bool HoldsUnsettledWrites(const WriteBack& writeBack, const HandlePieces& pieces) {
  return !writeBack.ranges.empty() || pieces.pendingIo != nullptr || pieces.smallWritesUnwaited;
}

// The read behind OV_ReadFile, as the read path's ReadContent, with the handle's lock
// held: writes in flight land first (their failures stay kept for the next write or
// flush), and buffered bytes come from their ranges. A range's bytes count as read
// whatever the files hold there; the bytes around them come from the files, and the
// read stops where those do. Handles that read unbuffered write the overlapping
// ranges out first, since their reads cannot be cut at a range's edge; a range whose
// write-out fails stays buffered and is laid over what the files gave.
std::uint32_t ReadOwnWrites(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position, void* buffer,
                            std::uint32_t count, std::uint32_t* done);

}  // namespace orvane
