// Piece files: the write handle on the current piece's file, opened or created, sized
// once and parked when the handle moves on (open_for_write.cpp). Its steps have headers
// of their own: the open with its repairs (piece_open_attempts.h), the p folder's
// folders (piece_folders.h), the sizing (file_sizing.h), the parked handles
// (piece_handle_cache.h, write_handle_rules.h), the paths (piece_paths.h). Opening a
// piece for reading is the read path's (read_open.h).
#pragma once

#include <cstdint>
#include <string>

#include "description/content_entry.h"
#include "pieces/unsynced_writes.h"

namespace orvane {

struct HandlePieces;

// Leaves a write handle on the piece's file in `pFile` (reused, taken from the
// parked handles, or opened and sized). `alignment` is 1 for overlapped writing, the
// sector size for unbuffered writing. 0 or the Win32 error of the last failed open.
// A read-only handle that a read left there for the same piece is not reused.
std::uint32_t OpenPieceForWrite(HandlePieces& pieces, const std::u16string& relativePath, const PieceRecord& piece,
                                std::uint32_t alignment);

// Lets go of the write handle in `pFile` when the handle moves on from its
// piece: a write still running on it keeps it (FinishPendingWrite disposes of it),
// a large unfinished piece's handle is parked, any other is closed. `pFile`
// is empty afterwards; the one-file form is never touched.
void ReleaseWriteHandle(HandlePieces& pieces);

}  // namespace orvane
