// Writing out a handle's buffered ranges. All with the handle's lock held.
//
// A failed write-out: a buffered range keeps its bytes until a write of them is known
// to have landed, whether the write call failed or the write failed when it completed
// (an overlapped write, a small piece written whole on the completion thread). A range
// whose bytes went out is only marked issued; the next write-out of the handle, or the
// flush, waits for the writes and then releases it, or buffers it again when one of
// them failed (SettleIssuedRanges). So each flush tries every buffered range once and
// answers its failure, and a flush answers 0 only when every buffered byte landed: a
// failure that lasts is answered by every flush until a write succeeds, never retried
// in a loop. Such bytes hold pool blocks; with the pool full, further writes go
// straight out and fail at once to the host. The close tries once more and logs what
// still fails as lost. Bytes the module did not buffer (written through) are the
// host's: their failure is the answer of the write, or of the next write or flush.
//
// Both flushes end by waiting for the handle's overlapped write in flight and for its
// small whole-file writes, and report the first failure among: one kept on the handle
// since its last write or flush, the ranges' write-outs (WRITE_FAULT, 29, for one that
// fell short), the write in flight, the small writes.
// Under the syncflush setting they then sync the files and folders the handle wrote
// since its last flush (a failed sync is their answer, and is tried again by the
// next flush), and so does the close.
#pragma once

#include <cstdint>

#include "cache/write_back.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_failure.h"
#include "pieces/write_out.h"

namespace orvane {

// Writes out every buffered range and waits for the handle's writes: 0
// when every byte went out, else the first failure's code.
WriteResult FlushAll(WriteBack& writeBack, HandlePieces& pieces);
// Writes out the one range holding the byte at `end - 1` (none for an end of 0; ranges
// before it stay), then waits as FlushAll does.
WriteResult FlushRange(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t end);
// The last attempt before a close: what still fails goes to the error log, a line per
// piece file the bytes were meant for, and nothing stays buffered afterwards.
void FlushForClose(WriteBack& writeBack, HandlePieces& pieces);

}  // namespace orvane
