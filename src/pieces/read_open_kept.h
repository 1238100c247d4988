// Opening a piece's file for a read through the files the handle keeps open for reading
// (kept_read_files.h), by the folder rules of read_folders.h, with what was found
// missing for the piece remembered while it is kept.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

struct HandlePieces;
struct PieceRecord;
class ReadFileLease;

// Opens the piece's file for reading, or reuses the one the handle keeps for it: by the
// same folder rules as a fresh open. `*lease` gets the file, kept, or the read's own
// when it could not be kept. `busy` is a file a read is in flight on: it is never
// closed. `*firstFolder` tells whether the file is from the folder a fresh open tries
// first.
std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, bool pending, OsHandle busy,
                            ReadFileLease* lease, bool* firstFolder);

}  // namespace orvane
