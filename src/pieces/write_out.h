// Writing out: where a handle's bytes become bytes in its piece files (or its one-file
// form). A handle's way of writing out is chosen once, at open, after the one-file
// probe has decided (ChooseWriteOut), and kept in HandlePieces::writeOut; the cache
// layer above reaches the files only through it. Small pieces written whole go out as
// one asynchronous job each (pieces/small_write.h) from inside the piece strategies.
// The choice, Flush and FinishAtClose are in write_out.cpp, each strategy in its own
// write_out_*.cpp; the two piece strategies share the walk of piece_walk.h.
//
// Seams for tests: a test may point HandlePieces::writeOut at its own strategy (the
// cache's tests do, to watch the runs it writes), and may call a strategy's WriteRun
// directly. Nothing else of the choice can be replaced.
#pragma once

#include <cstdint>
#include "pieces/write_failure.h"

namespace orvane {

struct HandlePieces;

class WriteOutStrategy {
 public:
  // Writes `count` bytes of `source` at content `position`. `*done` is set to 0 first,
  // then to the bytes dealt with from the start of `source` (bytes of a piece that the
  // description marks present count as dealt with). 0 or a Win32 error code.
  // REQUIRES: the handle's lock is held.
  virtual std::uint32_t WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, HandlePieces& pieces) const = 0;

  // Waits for the handle's overlapped write in flight and its small whole-piece writes,
  // checks that every piece file it wrote since its last flush still has a name (2 for
  // one deleted under it, pieces/written_files.h), then under the syncflush setting
  // syncs the files and folders it wrote since then. The first failure among them (and
  // one kept before), reported once.
  WriteResult Flush(HandlePieces& pieces) const;
  // The same at close, which can report nothing: failures are in the error log.
  void FinishAtClose(HandlePieces& pieces) const;

 protected:
  WriteOutStrategy() = default;
  ~WriteOutStrategy() = default;
};

// Into the one-file form, with one positioned write; only below the content's length.
const WriteOutStrategy& SingleFileWriteOut();
// Across the piece files with overlapped writes, one outstanding per handle.
const WriteOutStrategy& OverlappedWriteOut();
// Across the piece files with unbuffered whole-sector writes.
const WriteOutStrategy& UnbufferedWriteOut();

// One-file mode: SingleFileWriteOut; a sector size of 512 or more with the unbuffered
// big-file setting: UnbufferedWriteOut; otherwise OverlappedWriteOut.
const WriteOutStrategy& ChooseWriteOut(const HandlePieces& pieces);

}  // namespace orvane
