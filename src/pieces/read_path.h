// Reading: a content's bytes from its piece files or its one-file form. The layers
// above call ReadContent (which hands unbuffered handles to ReadUnbuffered); the rest
// are the read path's own steps, shared by its files: read_path.cpp (clipping, the
// index records, stretches, the read throttle), read_pieces.cpp (one stretch across
// pieces), read_open.cpp (which folder a piece is opened from, the corrections of the
// entry's available length), read_unbuffered.cpp, read_single_file.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace orvane {

struct ContentEntry;
struct HandlePieces;
struct PieceRecord;

// Reads up to `count` bytes at the handle's `position`, advancing it and `*done`.
// 0 when the read ended normally (also at or beyond the end), else a Win32 code.
std::uint32_t ReadContent(HandlePieces& pieces, std::uint64_t& position, void* buffer, std::uint32_t count,
                          std::uint32_t* done);

// The path of handles opened for unbuffered reading: at most up to the end of the
// piece that holds the position, in whole 512-byte units where the host's buffer has
// room for them; what a short piece file lacks reads as zeros.
std::uint32_t ReadUnbuffered(HandlePieces& pieces, std::uint64_t& position, void* buffer, std::uint32_t count,
                             std::uint32_t* done);

// Reads `count` bytes at content `position` from consecutive pieces, one overlapped
// read outstanding while the next piece's file is opened. `pending` prefers the p
// folder. `*got` receives the bytes read. A piece file shorter than asked gives 3.
std::uint32_t ReadPieces(HandlePieces& pieces, std::uint8_t* buffer, std::uint64_t position, std::uint32_t count,
                         std::uint32_t* got, bool pending);

// Leaves handles on the piece's file in `hFile` (h folder) and/or
// `pFile` (p folder; in one-file mode the one-file form stands for it),
// reusing those of the current piece. `preference` is
// PREFER_H or PREFER_P.
std::uint32_t OpenPieceForRead(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                               std::uint64_t pieceStart);

// Opens the piece's file for one read into the caller's `file`, leaving the handle's
// files alone.
std::uint32_t OpenPieceDetached(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                                OsHandle* file);

// Opens the piece's file for reading, or reuses the one the handle keeps for it: by
// the same folder rules as a fresh open, with what was found missing for the piece
// remembered while it is kept. The file stays the handle's unless `*owned` says the
// caller must close it. `busy` is a file a read is in flight on: it is never closed.
// `*firstFolder` tells whether the file is from the folder a fresh open tries first.
std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, std::uint32_t preference, OsHandle busy,
                            OsHandle* file, bool* owned, bool* firstFolder);

// Whether the content counts as complete: the available length the reads go by (the
// entry's runtime part) reaches the header's total length.
bool ContentIsComplete(const ContentEntry& entry);

// Waits for the handle's writes in flight, so no older bytes land after a read.
void FinishWritesBeforeRead(HandlePieces& pieces);

// Whether the handle reads through the piece files it keeps.
bool KeepsReadFiles(const HandlePieces& pieces);

// `count` bytes of the one-file form at content `position`, in one positioned read.
// 2 when the handle has no one-file form open; its end reads as no bytes.
std::uint32_t ReadFromSingleFile(HandlePieces& pieces, void* buffer, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* got);

}  // namespace orvane
