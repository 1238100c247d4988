// The binary search over the index records' starts, and whether a piece still needs
// writing: a byte of it past the header's length or not yet present in a record.
#include "pieces/index_records.h"

#include <algorithm>
#include <cstring>

namespace orvane {

std::uint32_t UsableRecordCount(const std::string& header) {
  if (header.size() < DESCRIPTION_HEADER_SIZE) return 0;
  const std::uint64_t held = (header.size() - DESCRIPTION_HEADER_SIZE) / INDEX_RECORD_SIZE;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(RecordCount(HeaderBytes(header)), held));
}

namespace {

// The search reads only the starts: every read makes one.
std::uint64_t StartOf(const std::uint8_t* records, std::size_t i) {
  std::uint64_t start;
  std::memcpy(&start, records + INDEX_RECORD_SIZE * i, sizeof start);
  return start;
}

}  // namespace

std::size_t FindIndexRecord(const std::string& header, std::uint64_t position) {
  return FindIndexRecord(header, UsableRecordCount(header), position);
}

std::size_t FindIndexRecord(const std::string& header, std::uint32_t count, std::uint64_t position) {
  if (count == 0) return NO_INDEX_RECORD;
  const std::uint8_t* records = HeaderBytes(header) + DESCRIPTION_HEADER_SIZE;
  if (position >= StartOf(records, count - 1)) return count - 1;
  // Records of one size, back to back, are the common shape: the record that size
  // points to is checked first, and the search runs only when it is not the one.
  const std::uint64_t first = StartOf(records, 0);
  const std::uint32_t stride = IndexRecordAt(HeaderBytes(header), 0).size;
  if (position >= first && stride != 0) {
    const std::uint64_t quotient = (position - first) / stride;
    const std::size_t guess = static_cast<std::size_t>(quotient);
    if (quotient + 1 < count && StartOf(records, guess) <= position && StartOf(records, guess + 1) > position)
      return guess;
  }
  // The last of records 0 .. count - 2 that starts at or before `position` (0 when none
  // does). The halving takes no branch on the comparison: random reads would guess each
  // one wrong half of the time, which cost more than the search itself.
  std::size_t low = 0, length = count - 1;
  while (length > 1) {
    const std::size_t half = length / 2;
    low = StartOf(records, low + half) <= position ? low + half : low;
    length -= half;
  }
  return low;
}

bool PieceNeedsWrite(const std::string& header, std::uint64_t pieceStart, std::uint64_t pieceSize) {
  const std::uint8_t* bytes = HeaderBytes(header);
  // Bytes at or past the header's length are never already there, whatever a record
  // says of them (a header without a length, a record beyond it).
  if (pieceStart + pieceSize > TotalLength(bytes)) return true;
  if (AllPending(bytes)) return true;
  const std::uint32_t count = UsableRecordCount(header);
  std::size_t i = FindIndexRecord(header, pieceStart);
  if (i == NO_INDEX_RECORD) return true;

  const std::uint64_t end = pieceStart + pieceSize;
  IndexRecord record = IndexRecordAt(header, i);
  // The piece begins where no record is: before the first or after this one ends.
  if (pieceStart < record.start || pieceStart >= record.start + record.size) return true;
  while (record.start + record.size < end) {
    if (record.PresentBytes() < record.size) return true;
    const std::uint64_t recordEnd = record.start + record.size;
    if (++i >= count) return true;
    record = IndexRecordAt(header, i);
    if (record.start != recordEnd) return true;  // a gap no record marks present
  }
  return record.start + record.PresentBytes() < end;
}

}  // namespace orvane
