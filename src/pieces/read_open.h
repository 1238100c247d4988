// Opening a piece's file for a read, by the folder rules of read_folders.h: into the
// handle's current piece files, for one read alone, or through the kept read files;
// and the corrections of the entry's available length that what an open finds makes.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace orvane {

struct ContentEntry;
struct HandlePieces;
struct PieceRecord;
class ReadFileLease;

// Leaves handles on the piece's file in `hFile` (h folder) and/or `pFile` (p folder; in
// one-file mode the one-file form stands for it), reusing those of the current piece.
// `pending`: the bytes to read are pending.
std::uint32_t OpenPieceForRead(HandlePieces& pieces, const std::u16string& relativePath, bool pending,
                               std::uint64_t pieceStart);

// Opens the piece's file for one read into `*lease` (the read's own), leaving the
// handle's files alone.
std::uint32_t OpenPieceDetached(HandlePieces& pieces, const std::u16string& relativePath, bool pending,
                                ReadFileLease* lease);

// Opens the piece's file for reading, or reuses the one the handle keeps for it: by
// the same folder rules as a fresh open, with what was found missing for the piece
// remembered while it is kept. `*lease` gets the file, kept, or the read's own when it
// could not be kept. `busy` is a file a read is in flight on: it is never closed.
// `*firstFolder` tells whether the file is from the folder a fresh open tries first.
std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, bool pending, OsHandle busy,
                            ReadFileLease* lease, bool* firstFolder);

// Whether the content counts as complete: the available length the reads go by (the
// entry's runtime part) reaches the header's total length.
bool ContentIsComplete(const ContentEntry& entry);

// Waits for the handle's writes in flight, so no older bytes land after a read.
void FinishWritesBeforeRead(HandlePieces& pieces);

}  // namespace orvane
