// Piece files a handle keeps open for reading, so that reads returning to a piece open
// nothing. At most `limit` files stay open; the one used longest ago goes first.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "os/os.h"

namespace orvane {

// The files of one piece: one per folder at most, and the folders known to lack it.
struct KeptPiece {
  OsHandle hFile = OS_INVALID_HANDLE;
  OsHandle pFile = OS_INVALID_HANDLE;
  std::uint32_t missing = 0;  // PREFER_H / PREFER_P bits: an open there failed
  std::uint64_t lastUse = 0;

  std::uint32_t FileCount() const { return IsValidHandle(hFile) + IsValidHandle(pFile); }
  bool Holds(OsHandle file) const { return IsValidHandle(file) && (file == hFile || file == pFile); }
};

struct ReadFileCache {
  std::unordered_map<std::uint64_t, KeptPiece> pieces;  // by piece start
  std::uint32_t limit = 0;                              // open files at most; 0 keeps none
  std::uint32_t files = 0;                              // open files now
  std::uint64_t uses = 0;                               // the clock of `lastUse`
};

// The piece's entry, made empty when there is none (may throw bad_alloc); marked used.
KeptPiece& KeptPieceFor(ReadFileCache& cache, std::uint64_t start);
// The piece's entry, or null.
KeptPiece* FindKeptPiece(ReadFileCache& cache, std::uint64_t start);

// Records `file` as the piece's file in `folder`, then closes the files of pieces used
// longest ago until at most `limit` are open. The piece itself and any piece holding
// `busy` (a read in flight) are never closed, so the count may stay above the limit
// until the next call.
void NoteKeptFile(ReadFileCache& cache, std::uint64_t start, std::uint32_t folder, OsHandle file, OsHandle busy);

// Closes the piece's files and forgets what was known of it.
void DropKeptPiece(ReadFileCache& cache, std::uint64_t start);
// Closes every kept file.
void EmptyReadFileCache(ReadFileCache& cache);

}  // namespace orvane
