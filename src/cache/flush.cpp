// Flush and close: every buffered range written out in ascending order, the first
// failure kept, and at close the lost bytes named in the error log.
#include "cache/flush.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <new>

#include "base/strings.h"
#include "cache/block_cache.h"
#include "cache/range_write_out.h"
#include "description/content_entry.h"
#include "diag/error_log.h"
#include "pieces/unsynced_writes.h"

namespace orvane {

namespace {

// One line per piece file that the lost bytes were meant for (the content's id in the
// one-file form), so the log names what is missing whatever failed on the way.
void LogLostAtClose(const HandlePieces& pieces, const DirtyRange& range, std::uint32_t code) {
  try {
    const ContentEntry& entry = *pieces.entry;
    const std::uint64_t end = range.start + range.filled;
    auto line = [&](std::u16string name, std::uint64_t at, std::uint64_t count) {
      char message[96];
      std::snprintf(message, sizeof message, " -- lost at close(:%" PRIx64 " -- %" PRIu64 "), err(%u)!", at, count,
                    code);
      ErrorLogAppend(*pieces.errorLog, name, AsciiToUtf16(message));
    };
    if (pieces.InSingleFileMode()) return line(ContentIdText(pieces.id), range.start, range.filled);
    auto it = FindPieceIterator(entry, range.start);
    if (it == entry.pieces.end()) return line(ContentIdText(pieces.id), range.start, range.filled);
    for (; it != entry.pieces.end() && it->start < end; ++it) {
      const std::uint64_t from = std::max(range.start, it->start);
      const std::uint64_t to = std::min(end, it->start + it->size);
      std::u16string path;
      AppendPiecePath(path, *it);
      line(path, from - it->start, to - from);
    }
  } catch (const std::bad_alloc&) {
  }
}

enum FailedRanges { KEEP_FAILED, LOG_FAILED_AS_LOST };

// Writes out every range in ascending order; the ranges that went out are issued, the
// others stay buffered (at close, each with its error-log lines). The first failure's
// code, or 0.
WriteResult FlushDirtyRanges(WriteBack& writeBack, HandlePieces& pieces, FailedRanges failed) {
  DirtyRangeMap& map = writeBack.ranges;
  FirstFailure first;
  for (auto it = map.begin(); it != map.end();) {
    const auto next = std::next(it);
    if (const WriteResult result = WriteOutRange(writeBack, it, pieces); result.failed()) {
      first.Keep(result);
      if (failed == LOG_FAILED_AS_LOST) LogLostAtClose(pieces, it->second, result);
    }
    it = next;
  }
  return first.Get();
}

}  // namespace

WriteResult FlushAll(WriteBack& writeBack, HandlePieces& pieces) {
  // What the writes sent out landed, or is buffered again with its failure kept.
  SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();
  FirstFailure first;
  first.Keep(TakePendingError(pieces));
  try {
    first.Keep(FlushDirtyRanges(writeBack, pieces, KEEP_FAILED));
  } catch (const std::bad_alloc&) {
    first.Keep(err::NOT_ENOUGH_MEMORY);
  }
  SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();  // kept, for the line below
  first.Keep(pieces.WriteOut().Flush(pieces));
  return first.Get();
}

WriteResult FlushRange(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t end) {
  SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();
  FirstFailure first;
  first.Keep(TakePendingError(pieces));
  DirtyRangeMap& map = writeBack.ranges;
  // With an end of 0 the byte before it would be offset 2^64 - 1, which no range holds.
  auto it = end != 0 ? FindRangeHolding(map, end - 1) : map.end();
  if (it != map.end()) {
    try {
      first.Keep(WriteOutRange(writeBack, it, pieces));
    } catch (const std::bad_alloc&) {
      first.Keep(err::NOT_ENOUGH_MEMORY);
    }
  }
  SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();
  first.Keep(pieces.WriteOut().Flush(pieces));
  return first.Get();
}

void FlushForClose(WriteBack& writeBack, HandlePieces& pieces) {
  // Ranges whose writes failed at completion are tried once more below.
  SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();
  // Failures found earlier were logged where they were found; the close cannot report them.
  pieces.pendingError.Clear();
  DirtyRangeMap& map = writeBack.ranges;
  try {
    FlushDirtyRanges(writeBack, pieces, LOG_FAILED_AS_LOST).AnsweredElsewhere();
  } catch (const std::bad_alloc&) {
    for (const auto& [key, range] : map)
      if (!range.issued) LogLostAtClose(pieces, range, err::NOT_ENOUGH_MEMORY);
  }
  // The writes just issued: when one fails at completion their bytes are lost as well.
  if (writeBack.issuedRanges != 0) {
    if (const WriteResult failure = FinishHandleWrites(pieces); failure.failed())
      for (const auto& [key, range] : map)
        if (range.issued) LogLostAtClose(pieces, range, failure);
  }
  for (auto it = map.begin(); it != map.end();) ReleaseRange(map, it++);
  writeBack.issuedRanges = 0;
  pieces.WriteOut().FinishAtClose(pieces);
}

}  // namespace orvane
