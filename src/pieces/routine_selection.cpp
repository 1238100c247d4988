/*
 * Chooses how a handle's writes go out: a test override wins, then single-file mode; unbuffered
 * writing needs both a sector size of at least 512 and its settings flag.
 */
#include "config/settings.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out_routine.h"

namespace orvane {

namespace {

WriteOutRoutine testRoutine = nullptr;

}  // namespace

WriteOutRoutine SelectWriteOutRoutine(const HandlePieces& pieces) {
  if (testRoutine) return testRoutine;
  if (pieces.InSingleFileMode()) return WriteOutSingleFile;
  if (pieces.sectorSize >= 512 && (TheSettings().writeFlags & WRITE_FLAG_UNBUFFERED_BIG)) return WriteOutUnbuffered;
  return WriteOutOverlapped;
}

void TestOverrideWriteOutRoutine(WriteOutRoutine routine) { testRoutine = routine; }

}  // namespace orvane
