// Opening a piece's file for a read, by the folder rules of read_folders.h: into the
// handle's current piece files or for one read alone, and the corrections of the
// entry's available length that what an open finds makes. The opens through the kept
// read files (read_open_kept.h) share the steps at the end.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"
#include "pieces/read_folders.h"

namespace orvane {

struct ContentEntry;
struct HandlePieces;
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

// Whether the content counts as complete: the available length the reads go by (the
// entry's runtime part) reaches the header's total length.
bool ContentIsComplete(const ContentEntry& entry);

// Waits for the handle's writes in flight, so no older bytes land after a read.
void FinishWritesBeforeRead(HandlePieces& pieces);

// What the handle knows of the content when it opens a piece for `pending` or present
// bytes: the facts of ReadFolderOrder that the content and the open mode give.
FolderFacts FolderFactsOf(const HandlePieces& pieces, bool pending);

// The piece turned up in `folder`: the content's completeness as CompletenessAfterFind
// says. Only the entry's runtime value changes, never the header image.
void NotePieceOnlyIn(HandlePieces& pieces, std::uint32_t folder, bool pending);

// Opens the piece's file in `folder` (PREFER_H or PREFER_P) into `*file`, which is
// invalid on failure. h-folder files open with the handle's own access, or for reading
// only where that is refused (a read-only present piece); p-folder files for reading.
std::uint32_t OpenPieceInFolder(HandlePieces& pieces, std::uint32_t folder, const std::u16string& relativePath,
                                std::uint32_t flags, OsHandle* file);

// Whether an open's failure says the piece is not there (rather than refused).
bool IsMissingPiece(std::uint32_t result);

}  // namespace orvane
