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

WriteResult WriteOutStrategy::Flush(HandlePieces& pieces) const {
  FirstFailure first;
  first.Keep(FinishHandleWrites(pieces));
  // Before the sync, which drops the note of a file found gone.
  first.Keep(CheckWrittenFilesRemain(pieces));
  first.Keep(SyncWrittenFiles(pieces));
  return first.Get();
}

void WriteOutStrategy::FinishAtClose(HandlePieces& pieces) const {
  // Failures are in the error log; the close answers nothing.
  FinishHandleWrites(pieces).AnsweredElsewhere();
  CheckWrittenFilesRemain(pieces).AnsweredElsewhere();
  SyncWrittenFiles(pieces).AnsweredElsewhere();
}

const WriteOutStrategy& HandlePieces::WriteOut() const { return writeOut ? *writeOut : ChooseWriteOut(*this); }

}  // namespace orvane
