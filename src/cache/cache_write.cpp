// The cases of one write step against the segment's range: copy into it, extend it,
// write it out when full, start one, or write through when the pool has no room.
#include "cache/cache_write.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "cache/block_cache.h"
#include "cache/range_write_out.h"
#include "description/content_entry.h"
#include "pieces/index_records.h"

namespace orvane {

namespace {

constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

// Where the segment that holds a position ends. A position that no record holds (before
// the first, in a gap, past the last) is never cached; `end` then says where the next
// record begins, so a write through stops short of any range there. Nothing at or past
// `contentEnd` is cached either, and a segment that reaches past it ends there, so a
// range never holds bytes that its write-out could not place.
struct SegmentSpan {
  bool held;
  std::uint64_t end;
};

SegmentSpan SegmentAt(const std::string& header, std::uint64_t p, std::uint64_t contentEnd) {
  if (p >= contentEnd) return {false, NO_LIMIT};
  const std::size_t i = FindIndexRecord(header, p);
  if (i == NO_INDEX_RECORD) return {false, NO_LIMIT};
  const IndexRecord record = IndexRecordAt(header, i);
  if (p < record.start) return {false, record.start};
  if (p < record.start + record.size) return {true, std::min(record.start + record.size, contentEnd)};
  if (i + 1 < UsableRecordCount(header)) return {false, IndexRecordAt(header, i + 1).start};
  return {false, NO_LIMIT};
}

// One step's arguments, so the branches below read as the cases they are.
struct Step {
  BlockPool* pool;
  DirtyRangeMap& map;
  ContentEntry& entry;
  std::uint64_t p;
  const std::uint8_t* source;
  std::uint32_t n;
  std::uint32_t* taken;
  bool mergeAtPieceEnd;
  HandlePieces& pieces;
  std::int64_t lastWriteTime;
  WriteBack& writeBack;

  std::uint32_t Stamp() const { return static_cast<std::uint32_t>(lastWriteTime); }

  // The ranges of the last write-out land (or are buffered again) before the next goes
  // out, so the pool holds no more than one write-out's ranges for writes in flight.
  std::uint32_t Run(const std::uint8_t* from, std::uint64_t at, std::uint32_t count, std::uint32_t* done) {
    SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();  // a failure stays kept
    return pieces.WriteOut().WriteRun(from, at, count, done, pieces);
  }

  std::uint32_t WriteThrough(std::uint32_t count) {
    std::uint32_t done = 0;
    const std::uint32_t code = Run(source, p, count, &done);
    *taken = done;
    return code;
  }

  // Bytes at or before the end of the cached bytes: the part inside them is copied in.
  // A write that also passes their end takes only that part now; the rest comes as the
  // next step, which then extends the range without overwriting anything, so a failed
  // write-out there can give the range back exactly as it was.
  std::uint32_t RewriteCached(DirtyRange& range) {
    const std::uint64_t cachedEnd = range.start + range.filled;
    const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, cachedEnd - p));
    std::memcpy(range.buffer + (p - range.start), source, m);
    range.stamp = Stamp();
    *taken = m;
    return 0;
  }

  // A write from the end of the cached bytes that ends inside the segment; the range
  // is written out once its bytes reach the end of the piece it starts in.
  std::uint32_t ExtendRange(DirtyRangeMap::iterator it) {
    DirtyRange& range = it->second;
    const std::uint32_t k = static_cast<std::uint32_t>(p - range.start);
    const std::uint32_t before = range.filled;
    std::memcpy(range.buffer + k, source, n);
    range.filled = k + n;
    range.stamp = Stamp();
    const PieceRecord* piece = mergeAtPieceEnd ? FindPiece(entry, range.start) : nullptr;
    if (!piece || range.start + range.filled < piece->start + piece->size) {
      *taken = n;
      return 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(piece->start + piece->size - range.start);
    std::uint32_t done = 0;
    const std::uint32_t code = Run(range.buffer, range.start, count, &done);
    if (code != 0 || done < k) {
      range.filled = before;
      return code != 0 ? code : err::INVALID_BLOCK;
    }
    range.filled = done;  // what stays until the write lands: the bytes that went out
    MarkIssued(writeBack, range);
    *taken = done - k;  // this call's bytes that went out; the caller sends the rest again
    return 0;
  }

  // A write from the end of the cached bytes that reaches the segment end: the range,
  // now full, is written out in one call.
  std::uint32_t CompleteRange(DirtyRangeMap::iterator it, std::uint32_t avail) {
    DirtyRange& range = it->second;
    const std::uint32_t before = range.filled;
    std::memcpy(range.buffer + (p - range.start), source, avail);
    range.filled = range.span;
    range.stamp = Stamp();
    std::uint32_t done = 0;
    std::uint32_t code = Run(range.buffer, range.start, range.span, &done);
    if (code == 0 && done < range.span) code = err::WRITE_FAULT;
    if (code != 0) {
      range.filled = before;
      return code;
    }
    MarkIssued(writeBack, range);
    *taken = avail;
    return 0;
  }

  // The segment holds no range (any more): write through, or start a range.
  std::uint32_t WriteWithoutRange(std::uint32_t avail) {
    if (n >= avail) return WriteThrough(avail);
    if (mergeAtPieceEnd) {
      const PieceRecord* piece = FindPiece(entry, p);
      // Bytes that no piece holds are not kept: the strategy says at once that it has
      // no place for them, instead of every later flush.
      if (!piece) return WriteThrough(n);
      if (p + n >= piece->start + piece->size)
        return WriteThrough(static_cast<std::uint32_t>(piece->start + piece->size - p));
    }
    // A full or unusable pool is no failure: the bytes are written through.
    auto* buffer = pool ? static_cast<std::uint8_t*>(AllocateBlocks(*pool, avail)) : nullptr;
    if (!buffer) return WriteThrough(n);
    std::memcpy(buffer, source, n);
    bool inserted = false;
    try {
      inserted = map.emplace(DirtyRangeKey{p, avail}, DirtyRange{p, avail, n, buffer, Stamp(), pool}).second;
    } catch (const std::bad_alloc&) {
    }
    if (!inserted) {
      ReleaseBlocks(*pool, buffer, avail);
      return WriteThrough(n);
    }
    *taken = n;
    return 0;
  }
};

}  // namespace

std::uint32_t CacheWrite(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t position, const std::uint8_t* source,
                         std::uint32_t count, std::uint32_t* taken) {
  *taken = 0;
  DirtyRangeMap& map = writeBack.ranges;
  ContentEntry& entry = *pieces.entry;
  const bool mergeAtPieceEnd = !pieces.InSingleFileMode();
  Step step{writeBack.pool,          map,      entry, position, source, count, taken, mergeAtPieceEnd, pieces,
            writeBack.lastWriteTime, writeBack};
  // The one-file form holds nothing past the header's length; pieces stop a write
  // themselves where none holds the bytes.
  const std::uint64_t contentEnd = mergeAtPieceEnd ? NO_LIMIT : TotalLength(HeaderBytes(entry));
  const SegmentSpan segment = SegmentAt(entry.header, position, contentEnd);
  if (!segment.held) {
    const std::uint64_t room = segment.end - position;
    return step.WriteThrough(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room)));
  }
  const std::uint32_t avail = static_cast<std::uint32_t>(segment.end - position);

  auto it = FindRangeHolding(map, segment.end - 1);
  if (it != map.end() && it->second.issued) {
    // Its write may still fail: it lands, or is buffered again, before the segment is
    // written again. A failure stays kept for the next answer.
    SettleIssuedRanges(writeBack, pieces).AnsweredElsewhere();
    it = FindRangeHolding(map, segment.end - 1);
  }
  if (it != map.end()) {
    DirtyRange& range = it->second;
    const std::uint64_t cachedEnd = range.start + range.filled;
    if (range.start <= position) {
      if (position < cachedEnd) return step.RewriteCached(range);
      if (position == cachedEnd) return count < avail ? step.ExtendRange(it) : step.CompleteRange(it, avail);
      // Past the cached bytes: the range would hold a hole, so it goes out as it
      // stands and the segment starts again here.
    } else if (position + count <= range.start) {
      // Ending before the range starts: the two never meet, and the segment can hold
      // only one range.
      return step.WriteThrough(count);
    }
    // The range goes out first (also when this write starts before it and overlaps it),
    // so its bytes are safe whatever becomes of this write.
    if (std::uint32_t code = WriteOutRange(writeBack, it, pieces)) return code;
    // The segment starts again only once that write has landed; one that failed keeps
    // the range, and this write gets the failure.
    if (SettleIssuedRanges(writeBack, pieces) != 0) return TakePendingError(pieces);
  }
  return step.WriteWithoutRange(avail);
}

}  // namespace orvane
