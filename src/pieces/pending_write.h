// The one overlapped write a handle may have outstanding; lives at the start of
// `HandlePieces.writeBuffer`, its data right behind it.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

struct PendingWrite {
  OsOverlapped overlapped;     // offset in the piece file; event = the handle's ioEvent
  OsHandle file;               // the piece file the write was issued on
  std::uint64_t pieceSize;
  std::uint64_t writtenCount;  // `pieceWritten` after this write was counted
  std::uint32_t dataLength;    // bytes of data behind the record

  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

}  // namespace orvane
