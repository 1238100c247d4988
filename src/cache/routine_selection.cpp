/*
 * Picks a handle's write-out strategy in order of precedence, a test's override coming before
 * everything the handle or settings say.
 */
#include "api/open_handle.h"
#include "config/settings.h"
#include "cache/write_out_routine.h"

namespace orvane {

namespace {

WriteOutRoutine testRoutine = nullptr;

}  // namespace

WriteOutRoutine SelectWriteOutRoutine(const OpenHandle& handle) {
  if (testRoutine) return testRoutine;
  if (handle.InSingleFileMode()) return WriteOutSingleFile;
  // Sector sizes below 512 fall through to overlapped writes even with the flag set.
  if (handle.sectorSize >= 512 && (TheSettings().writeFlags & WRITE_FLAG_UNBUFFERED_BIG)) return WriteOutUnbuffered;
  return WriteOutOverlapped;
}

void TestOverrideWriteOutRoutine(WriteOutRoutine routine) { testRoutine = routine; }

}  // namespace orvane
