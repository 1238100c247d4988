// Writing one buffered range out as it stands, and letting ranges go once their writes
// have landed.
#pragma once

#include <cstdint>

#include "cache/dirty_range_map.h"
#include "cache/write_back.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_failure.h"
#include "pieces/write_out.h"

namespace orvane {

// Writes the range's filled bytes with the handle's write-out strategy. When every byte
// was handed to the files the range is marked issued and stays until SettleIssuedRanges
// (a write may still fail when it completes); otherwise it stays buffered and the result
// is the strategy's code, or WRITE_FAULT (29) when it dealt with fewer bytes. A range
// already issued is not written again: 0.
WriteResult WriteOutRange(WriteBack& writeBack, DirtyRangeMap::iterator range, HandlePieces& pieces);

// Marks a range whose bytes all went to the files as issued.
void MarkIssued(WriteBack& writeBack, DirtyRange& range);

// Waits for the handle's writes (FinishHandleWrites). When none failed the issued ranges
// are released; when one did (kept since an earlier call included) they are all buffered
// again, so the next flush writes them once more, and the failure stays in
// `pendingError` for the next write or flush to report. Returns that failure, or 0. With
// no range issued it waits for nothing.
WriteResult SettleIssuedRanges(WriteBack& writeBack, HandlePieces& pieces);

}  // namespace orvane
