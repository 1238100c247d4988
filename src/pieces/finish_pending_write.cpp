// Finishing the handle's one overlapped write: its result waited for, a failure logged
// and kept as the first, and its file parked or closed if the handle moved on.
#include <cstdio>
#include <new>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/write_failure.h"
#include "pieces/write_handle_rules.h"

namespace orvane {

namespace {

// A failed or short write: logged once, and kept for the host as the first failure.
void RecordWriteFailure(HandlePieces& pieces, std::uint32_t code) {
  pieces.pendingError.Keep(code);
  LogWriteFailure(*pieces.errorLog, pieces.pendingPath, code);
}

}  // namespace

void FinishPendingWrite(HandlePieces& pieces) {
  PendingWrite* pending = pieces.pendingIo;
  if (!pending) return;
  std::uint32_t done = 0;
  std::uint32_t result = Os().GetOverlappedResult(pending->file, &pending->overlapped, &done, true);
  if (result != 0) {
    RecordWriteFailure(pieces, result);
  } else if (done < pending->dataLength) {
    RecordWriteFailure(pieces, err::WRITE_FAULT);
  }

  // Still the current write handle: it stays. Otherwise the handle has moved on.
  if (pending->file != pieces.pFile) {
    if (WorthParking(pending->pieceSize, pending->writtenCount)) {
      ParkHandle(pieces.pieceHandles, pending->file, pieces.pendingPieceStart, pending->pieceSize,
                 pending->writtenCount);
    } else if (IsValidHandle(pending->file)) {
      Os().CloseHandle(pending->file);
      pending->file = OS_INVALID_HANDLE;
    }
  }
  pieces.pendingIo = nullptr;
  pieces.pendingPieceStart = 0;
  pieces.pendingPath.clear();
}

}  // namespace orvane
