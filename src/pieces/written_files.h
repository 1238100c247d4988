// The piece files a handle wrote since its last flush, so that the flush can tell
// whether each is still in its folder: bytes written into a file that another program
// deleted (or replaced) under the handle are in no file, and a flush must not answer
// 0 for them. Noted always, whatever the syncflush setting says.
#pragma once

#include <cstdint>
#include <vector>
#include "pieces/write_failure.h"

namespace orvane {

struct HandlePieces;

struct WrittenFiles {
  std::vector<std::uint64_t> starts;  // piece starts, in the order written; repeats allowed
  std::size_t compactAt = 64;         // starts are sorted and made unique at this size
  bool singleFile = false;            // the one-file form was written
  bool noteLost = false;              // a note found no memory: the next flush says so
};

// Notes that the piece starting at `start` was written. Never throws: a note without
// memory makes the next flush fail with 8.
void NotePieceWritten(WrittenFiles& written, std::uint64_t start);

// After the handle's writes have finished: whether each file noted since the last
// flush still has a name. A file the handle still has open (its current write file, a
// parked one, the one-file form) is asked through that handle, which also catches a
// file replaced by another of the same name; one already closed (a small piece written
// whole, a piece finished earlier) is asked by its path. A file found gone gets an
// error-log line with its path, and the handle's own file on it is closed, so the next
// write creates the piece afresh. The notes are forgotten. 0, FILE_NOT_FOUND (2), or
// NOT_ENOUGH_MEMORY (8) when a note or the check found no memory.
WriteResult CheckWrittenFilesRemain(HandlePieces& pieces);

}  // namespace orvane
