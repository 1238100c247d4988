/*
 * Picks how a handle writes out, and ends a flush or a close. Both wait for the writes in flight
 * before syncing, because a sync can only cover bytes that have already been written.
 */
#include "pieces/write_out.h"

#include "config/settings.h"
#include "pieces/handle_pieces.h"
#include "pieces/unsynced_writes.h"

namespace orvane {

const WriteOutStrategy& ChooseWriteOut(const HandlePieces& pieces) {
  if (pieces.InSingleFileMode()) return SingleFileWriteOut();
  if (pieces.sectorSize >= 512 && (pieces.settings->writeFlags & WRITE_FLAG_UNBUFFERED_BIG))
    return UnbufferedWriteOut();
  return OverlappedWriteOut();
}

std::uint32_t WriteOutStrategy::Flush(HandlePieces& pieces) const {
  const std::uint32_t finished = FinishHandleWrites(pieces);
  const std::uint32_t synced = SyncWrittenFiles(pieces);
  // The sync has run even if a write failed; the write's code wins when both fail.
  return finished != 0 ? finished : synced;
}

void WriteOutStrategy::FinishAtClose(HandlePieces& pieces) const {
  FinishHandleWrites(pieces);
  SyncWrittenFiles(pieces);  // a failure is in the error log; the close answers nothing
}

const WriteOutStrategy& HandlePieces::WriteOut() const { return writeOut ? *writeOut : ChooseWriteOut(*this); }

}  // namespace orvane
