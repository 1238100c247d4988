// ReadContent: clipping to the description's length, the index record search,
// stretches of present or pending bytes, the read-on memo and the read throttle.
#include "pieces/read_path.h"

#include <algorithm>

#include "config/settings.h"
#include "config/throttle.h"
#include "pieces/handle_pieces.h"
#include "pieces/index_records.h"
#include "pieces/kept_read_files.h"
#include "pieces/read_folders.h"
#include "pieces/read_open.h"
#include "pieces/read_pieces.h"
#include "pieces/read_single_file.h"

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

// The read goes on inside the stretch and piece of the last one: one read through the
// same file, nothing looked up. False when the memo does not cover it.
bool ReadOnFromMemo(HandlePieces& pieces, std::uint64_t& at, void* buffer, std::uint32_t count, std::uint32_t* done,
                    std::uint32_t throttle, std::uint32_t* result) {
  KeptReadFiles& keptFiles = pieces.readFiles;
  ReadMemo& memo = keptFiles.memo;
  if (!memo.valid || at < memo.from || at >= memo.to || count > memo.to - at || memo.closes != keptFiles.closes ||
      memo.complete != ContentIsComplete(*pieces.entry))
    return false;
  FinishWritesBeforeRead(pieces);
  const std::uint64_t stepStart = ThrottleStart(throttle);
  std::uint32_t got = 0;
  std::uint32_t failed = Os().ReadAtWithEvent(memo.file, at - memo.pieceStart, buffer, count, &got, pieces.ioEvent);
  if (failed == 0 && got < count) failed = err::PATH_NOT_FOUND;
  if (failed != 0) {
    // As through the walk: the piece's file is let go and the read counts nothing.
    memo.valid = false;
    DropKeptPiece(keptFiles, memo.pieceStart);
    *result = failed == err::HANDLE_EOF ? err::PATH_NOT_FOUND : failed;
    return true;
  }
  at += count;
  *done += count;
  ThrottleAfter(pieces.throttle, throttle, stepStart);
  *result = 0;
  return true;
}

}  // namespace

std::uint32_t ReadContent(HandlePieces& pieces, std::uint64_t& at, void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  if (pieces.flags & OV_OPEN_UNBUFFERED_READ) return ReadUnbuffered(pieces, at, buffer, count, done);
  if (pieces.readFiles.files != 0 && !KeepsReadFiles(pieces)) CloseKeptReadFiles(pieces.readFiles);
  const std::string& header = pieces.entry->header;
  const std::uint8_t* headerBytes = HeaderBytes(header);
  // Reads clip to the description's length, which a delete does not change.
  const std::uint64_t total = TotalLength(headerBytes);
  if (at >= total) return 0;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, total - at));
  // With the default 100 the reads pause as long as their stretches took.
  const std::uint32_t throttle = pieces.settings->readThrottle;
  std::uint32_t memoResult = 0;
  if (ReadOnFromMemo(pieces, at, buffer, count, done, throttle, &memoResult)) return memoResult;
  pieces.readFiles.memo.valid = false;
  const std::uint32_t records = UsableRecordCount(header);
  std::size_t i = FindIndexRecord(header, records, at);
  if (i == NO_INDEX_RECORD) i = 0;  // no record at all: every byte is one no record covers
  const bool allPending = AllPending(headerBytes);
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);

  // A step runs from the end of the last one (or the call's start): the walk to the
  // next stretch counts as reading too.
  std::uint64_t stepStart = ThrottleStart(throttle);
  while (count > 0) {
    const std::uint64_t position = at;
    while (i < records && IndexRecordAt(header, i).start + IndexRecordAt(header, i).size <= position) ++i;
    // Bytes that no record covers (before the first, in a gap, past the last) are not
    // present, as the writes take them, and read as pending up to the next record: the
    // reads reach every byte up to the length the content reports.
    const bool covered = i < records && IndexRecordAt(header, i).start <= position;
    const Stretch stretch = covered       ? StretchAt(header, records, i, position, position + count, allPending)
                            : i < records ? Stretch{true, IndexRecordAt(header, i).start}
                                          : Stretch{true, total};
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, stretch.end - position));
    std::uint32_t got = 0;
    FolderFacts facts;
    facts.pending = stretch.pending;
    facts.singleFile = pieces.InSingleFileMode();
    std::uint32_t result = ReadFolderOrder(facts).oneFileFormOnly
                               ? ReadFromSingleFile(pieces, out, position, n, &got)
                               : ReadPieces(pieces, out, position, n, &got, stretch.pending);
    // Joining records is only a way of reading them: a failure keeps the records it
    // read whole, so a host that resumes does not read them again.
    if (result != 0 && covered) got = WholeRecordsRead(header, records, i, position, got);
    at += got;
    out += got;
    *done += got;
    count -= got;
    if (result != 0 || got == 0) return result;
    // A memo the walk noted covers its piece only as far as this stretch goes.
    ReadMemo& memo = pieces.readFiles.memo;
    if (memo.valid) memo.to = std::min(memo.to, stretch.end);
    ThrottleAfter(pieces.throttle, throttle, stepStart);
    stepStart = ThrottleStart(throttle);
  }
  return 0;
}

}  // namespace orvane
