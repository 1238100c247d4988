#include "pieces/read_path.h"

#include <algorithm>

#include "config/settings.h"
#include "pieces/handle_pieces.h"
#include "pieces/index_records.h"

namespace orvane {

namespace {

// A run of bytes that all count as present, or all as pending.
struct Stretch {
  bool pending;
  std::uint64_t end;  // exclusive content offset
};

// The stretch at `position` in record `i`. Records that follow without a gap and
// begin with bytes of the same kind join it, up to `wanted`, so one call reads them.
Stretch StretchAt(const std::string& header, std::uint32_t count, std::size_t i, std::uint64_t position,
                  std::uint64_t wanted, bool allPending) {
  IndexRecord record = IndexRecordAt(header, i);
  Stretch stretch;
  stretch.pending = allPending || position - record.start >= record.PresentBytes();
  stretch.end = record.start + (stretch.pending ? record.size : record.PresentBytes());
  while (stretch.end < wanted && stretch.end == record.start + record.size && i + 1 < count) {
    IndexRecord next = IndexRecordAt(header, i + 1);
    const bool nextPending = allPending || next.PresentBytes() == 0;
    if (next.start != stretch.end || next.size == 0 || nextPending != stretch.pending) break;
    record = next;
    ++i;
    stretch.end = record.start + (stretch.pending ? record.size : record.PresentBytes());
  }
  return stretch;
}

// Of the `got` bytes read from `position`, those that complete records from `i` on:
// what reading each record as a stretch of its own would have counted before a failure.
std::uint32_t WholeRecordsRead(const std::string& header, std::uint32_t count, std::size_t i, std::uint64_t position,
                               std::uint32_t got) {
  const std::uint64_t reached = position + got;
  std::uint64_t counted = position;
  for (; i < count; ++i) {
    const IndexRecord record = IndexRecordAt(header, i);
    if (record.start + record.size > reached) break;
    counted = record.start + record.size;
  }
  return static_cast<std::uint32_t>(counted - position);
}

// With the default 100 the read pauses as long as the stretch took.
void Throttle(std::uint32_t startTicks) {
  const std::uint32_t percent = TheSettings().readThrottle;
  if (percent == 0) return;
  const std::uint32_t elapsed = Os().TickCount() - startTicks;
  if (elapsed != 0) Os().Sleep(elapsed * percent / 100);
}

}  // namespace

std::uint32_t ReadContent(HandlePieces& pieces, std::uint64_t& at, void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  if (pieces.flags & OV_OPEN_UNBUFFERED_READ) return ReadUnbuffered(pieces, at, buffer, count, done);
  const std::string& header = pieces.entry->header;
  const std::uint8_t* headerBytes = HeaderBytes(header);
  // Reads clip to the description's length, which a delete does not change.
  const std::uint64_t total = TotalLength(headerBytes);
  if (at >= total) return 0;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, total - at));
  const std::uint32_t records = UsableRecordCount(header);
  std::size_t i = FindIndexRecord(header, at);
  if (i == NO_INDEX_RECORD) return 0;
  const bool allPending = AllPending(headerBytes);
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);

  while (count > 0) {
    const std::uint64_t position = at;
    IndexRecord record = IndexRecordAt(header, i);
    while (record.start + record.size <= position) {
      if (++i >= records) return 0;
      record = IndexRecordAt(header, i);
    }
    if (position < record.start) return 0;  // before the first record, or in a gap

    const Stretch stretch = StretchAt(header, records, i, position, position + count, allPending);
    const std::uint32_t startTicks = Os().TickCount();
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, stretch.end - position));
    std::uint32_t got = 0;
    std::uint32_t result = stretch.pending && pieces.InSingleFileMode()
                               ? ReadFromSingleFile(pieces, out, position, n, &got)
                               : ReadPieces(pieces, out, position, n, &got, stretch.pending);
    // Joining records is only a way of reading them: a failure keeps the records it
    // read whole, so a host that resumes does not read them again.
    if (result != 0) got = WholeRecordsRead(header, records, i, position, got);
    at += got;
    out += got;
    *done += got;
    count -= got;
    if (result != 0 || got == 0) return result;
    Throttle(startTicks);
  }
  return 0;
}

}  // namespace orvane
