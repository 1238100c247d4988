// The one overlapped write a handle may have outstanding (issued by the overlapped
// write-out strategy), and how it is finished.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

struct HandlePieces;

// Lives at the start of `HandlePieces.writeBuffer`, its data right behind it.
struct PendingWrite {
  OsOverlapped overlapped;  // offset in the piece file; event = the handle's ioEvent
  OsHandle file;            // the piece file the write was issued on
  std::uint64_t pieceSize;
  std::uint64_t writtenCount;  // `pieceWritten` after this write was counted
  std::uint32_t dataLength;    // bytes of data behind the record

  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

// Waits for the handle's outstanding write and parks or closes the file it used. A
// failure goes to the error log and is kept in `pendingError`.
void FinishPendingWrite(HandlePieces& pieces);

}  // namespace orvane
