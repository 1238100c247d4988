// Setting up and tearing down a handle's piece state, and taking its first kept write
// failure (with the small whole writes' own) for the host.
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"

#include <new>

#include "pieces/small_write.h"

namespace orvane {

namespace {

void CloseIfOpen(OsHandle& file) {
  if (IsValidHandle(file)) Os().CloseHandle(file);
  file = OS_INVALID_HANDLE;
}

}  // namespace

std::uint32_t SetUpHandlePieces(HandlePieces& pieces) {
  if (std::uint32_t result = Os().CreateEventObject(true, false, &pieces.ioEvent)) {
    pieces.ioEvent = OS_INVALID_HANDLE;
    return result;
  }
  pieces.controlOverlapped.event = pieces.ioEvent;
  pieces.smallWrites = std::make_shared<SmallWriteTracker>();
  return 0;
}

WriteResult TakePendingError(HandlePieces& pieces) { return pieces.pendingError.Take(); }

WriteResult FinishHandleWrites(HandlePieces& pieces) {
  FinishPendingWrite(pieces);
  FirstFailure first;
  first.Keep(TakePendingError(pieces));
  if (pieces.smallWrites) first.Keep(pieces.smallWrites->WaitAndTakeFailure());
  pieces.smallWritesUnwaited = false;
  return first.Get();
}

void TearDownHandlePieces(HandlePieces& pieces) {
  // Must come first: the pending write lies inside writeBuffer, and finishing it may park its
  // handle in the cache emptied below.
  if (pieces.pendingIo) FinishPendingWrite(pieces);
  CloseIfOpen(pieces.hFile);
  CloseIfOpen(pieces.pFile);
  CloseIfOpen(pieces.singleFile);
  pieces.pFileWritable = false;
  CloseIfOpen(pieces.ioEvent);
  pieces.controlOverlapped.event = OS_INVALID_HANDLE;
  EmptyPieceHandleCache(pieces.pieceHandles);
  CloseKeptReadFiles(pieces.readFiles);
  pieces.writeBuffer.clear();
  pieces.writeBuffer.shrink_to_fit();
}

}  // namespace orvane
