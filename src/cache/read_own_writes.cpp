// A read that sees the handle's own writes: settles writes in flight, then lays the
// buffered ranges' bytes over what the files hold.
#include "cache/read_own_writes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cache/range_write_out.h"
#include "description/content_entry.h"
#include "pieces/pending_write.h"
#include "pieces/read_path.h"
#include "pieces/small_write.h"
#include "pieces/write_out.h"

namespace orvane {

namespace {

// The handle's writes in flight land before a read looks at the files. Their failures
// stay kept for the next write or flush to report.
void SettleWrites(HandlePieces& pieces) {
  FinishPendingWrite(pieces);
  if (!pieces.smallWritesUnwaited) return;
  if (pieces.smallWrites) pieces.smallWrites->WaitIdle();
  pieces.smallWritesUnwaited = false;
}

// The first range whose cached bytes end past `x` (it may start after x), or end().
DirtyRangeMap::iterator FirstCachedPast(DirtyRangeMap& map, std::uint64_t x) {
  auto it = map.lower_bound(DirtyRangeKey{x, 1});  // the first range whose span ends past x
  // Only that range can hold x in its span; the ones after it start past its span.
  if (it != map.end() && it->second.start + it->second.filled <= x) ++it;
  return it;
}

// Copies the cached bytes of every range inside [from, from + count) over `out`.
void LayRangesOver(DirtyRangeMap& map, std::uint64_t from, std::uint8_t* out, std::uint32_t count) {
  const std::uint64_t end = from + count;
  for (auto it = FirstCachedPast(map, from); it != map.end() && it->second.start < end; ++it) {
    const DirtyRange& range = it->second;
    const std::uint64_t a = std::max(from, range.start);
    const std::uint64_t b = std::min(end, range.start + range.filled);
    if (a < b) std::memcpy(out + (a - from), range.buffer + (a - range.start), static_cast<std::size_t>(b - a));
  }
}

// Unbuffered reads go in whole units at the host's alignment, so they are not cut at a
// range's edge: the ranges they touch go out first, and whatever stays buffered (a
// write-out that failed, to be tried again by the next flush) is laid over the result.
std::uint32_t ReadUnbufferedOverRanges(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position,
                                       std::uint8_t* out, std::uint32_t count, std::uint32_t* done) {
  DirtyRangeMap& map = writeBack.ranges;
  const std::uint64_t from = position, end = position + count;
  for (auto it = FirstCachedPast(map, from); it != map.end() && it->second.start < end;) {
    const auto next = std::next(it);
    // A range that does not go out stays buffered and is laid over the read; the next
    // flush tries it again and answers its failure.
    WriteOutRange(writeBack, it, pieces).AnsweredElsewhere();
    it = next;
  }
  SettleWrites(pieces);
  const std::uint32_t before = *done;
  const std::uint32_t result = ReadUnbuffered(pieces, position, out, count, done);
  LayRangesOver(map, from, out, *done - before);
  return result;
}

}  // namespace

std::uint32_t ReadOwnWrites(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position, void* buffer,
                            std::uint32_t count, std::uint32_t* done) {
  SettleWrites(pieces);
  auto* out = static_cast<std::uint8_t*>(buffer);
  DirtyRangeMap& map = writeBack.ranges;
  if (map.empty()) return ReadContent(pieces, position, out, count, done);
  if (pieces.flags & OV_OPEN_UNBUFFERED_READ)
    return ReadUnbufferedOverRanges(writeBack, pieces, position, out, count, done);

  // Clipped as the read path clips, so no range gives bytes a read could not.
  const std::uint64_t total = TotalLength(HeaderBytes(*pieces.entry));
  if (position >= total) return 0;
  std::uint64_t remaining = std::min<std::uint64_t>(count, total - position);
  while (remaining != 0) {
    const auto it = FirstCachedPast(map, position);
    if (it != map.end() && it->second.start <= position) {
      const DirtyRange& range = it->second;
      const auto n =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, range.start + range.filled - position));
      std::memcpy(out, range.buffer + (position - range.start), n);
      position += n;
      *done += n;
      out += n;
      remaining -= n;
      continue;
    }
    // Up to the next range's cached bytes from the files.
    const std::uint64_t fileBytes = it != map.end() ? std::min(remaining, it->second.start - position) : remaining;
    const std::uint32_t before = *done;
    const std::uint32_t result = ReadContent(pieces, position, out, static_cast<std::uint32_t>(fileBytes), done);
    const std::uint32_t got = *done - before;
    if (result != 0 || got < fileBytes) return result;
    out += got;
    remaining -= got;
  }
  return 0;
}

}  // namespace orvane
