// Opening (or creating) a piece file in the p folder for writing, with the repairs
// that make a second attempt worthwhile.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"
#include "pieces/unsynced_writes.h"

namespace orvane {

struct ErrorLog;

constexpr int PIECE_OPEN_ATTEMPTS = 4;
// Only the archive and normal bits of a description's attributes ever reach a file.
constexpr std::uint32_t PIECE_ATTRIBUTE_MASK = 0xA0;

struct PieceOpenRequest {
  const std::u16string* root;          // the p folder
  const std::u16string* relativePath;  // the piece's relative path
  std::uint32_t fixedFlags;            // overlapped, unbuffered, write-through bits
  std::uint32_t attributeFlags;        // the piece's attributes AND 0xA0
  UnsyncedWrites* unsynced = nullptr;  // notes the folders that may gain an entry
  ErrorLog* errorLog = nullptr;        // where a refusal is told (may be null)
};

// Up to four opens (read and write, share all, open always). Missing folders are made,
// access denied clears the file's attributes and drops the attribute flags, any other
// failure does the same when attribute flags are still in use. 0 with the file and
// the flags it was opened with, or the last error; when that says the file's path is
// missing because a folder could not be made, the folder's error instead.
// Nothing below the root is followed: a folder of the piece's path or the file itself
// that is a link is refused with ACCESS_DENIED, a file that is no regular one with
// INVALID_FUNCTION, each at once and with an error-log line naming the path.
std::uint32_t OpenPieceFileForWriting(const PieceOpenRequest& request, OsHandle* file, std::uint32_t* usedFlags);

}  // namespace orvane
