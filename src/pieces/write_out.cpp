// Choosing a handle's write-out strategy once (one-file form, unbuffered or overlapped
// pieces), and the flush and close steps every strategy shares.
#include "pieces/write_out.h"

#include "config/settings.h"
#include "pieces/handle_pieces.h"
#include "pieces/unsynced_writes.h"
#include "pieces/written_files.h"

namespace orvane {

const WriteOutStrategy& ChooseWriteOut(const HandlePieces& pieces) {
  if (pieces.InSingleFileMode()) return SingleFileWriteOut();
  if (pieces.sectorSize >= 512 && (pieces.settings->writeFlags & WRITE_FLAG_UNBUFFERED_BIG))
    return UnbufferedWriteOut();
  return OverlappedWriteOut();
}

std::uint32_t WriteOutStrategy::Flush(HandlePieces& pieces) const {
  const std::uint32_t finished = FinishHandleWrites(pieces);
  // Before the sync, which drops the note of a file found gone.
  const std::uint32_t remain = CheckWrittenFilesRemain(pieces);
  const std::uint32_t synced = SyncWrittenFiles(pieces);
  return finished != 0 ? finished : remain != 0 ? remain : synced;
}

void WriteOutStrategy::FinishAtClose(HandlePieces& pieces) const {
  // Failures are in the error log; the close answers nothing.
  FinishHandleWrites(pieces);
  CheckWrittenFilesRemain(pieces);
  SyncWrittenFiles(pieces);
}

const WriteOutStrategy& HandlePieces::WriteOut() const { return writeOut ? *writeOut : ChooseWriteOut(*this); }

}  // namespace orvane
