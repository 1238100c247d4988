// Creating, opening and sizing piece files under the p folder.
#pragma once

#include <cstdint>
#include <string>

#include "description/content_entry.h"
#include "pieces/unsynced_writes.h"

namespace orvane {

struct HandlePieces;

// Creates root\relativeFolder and every missing level; 0 when it exists afterwards.
// Each folder made is noted in `unsynced` (may be null) as a new entry of its parent.
std::uint32_t MakePieceFolders(const std::u16string& root, const std::u16string& relativeFolder,
                               UnsyncedWrites* unsynced = nullptr);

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
