/*
 * Reads and edits the present lengths of index records inside a description held in memory. Each
 * function first gets the header through Header, which yields null unless the complete image is
 * there, then walks the records by index. Edits go straight into the caller's string and leave its
 * size alone; writing it to disk is up to the caller.
 */
#include "presence_marks.h"

#include <algorithm>

#include "description/description_header.h"

namespace orvane_tool {

namespace {

// The header of `bytes` when the whole image of header and records is there.
const std::uint8_t* Header(const std::string& bytes) {
  // The fixed part must be there before HeaderImageSize can use it.
  if (bytes.size() < orvane::DESCRIPTION_HEADER_SIZE) return nullptr;
  const std::uint8_t* header = orvane::HeaderBytes(bytes);
  return orvane::HeaderImageSize(header) <= bytes.size() ? header : nullptr;
}

std::uint8_t* Header(std::string& bytes) {
  // The cast picks the const overload; without it this function would call itself without end.
  return Header(static_cast<const std::string&>(bytes)) ? orvane::HeaderBytes(bytes) : nullptr;
}

}  // namespace

Claim ClaimedWithin(const std::string& bytes, std::uint64_t end) {
  Claim claim;
  const std::uint8_t* header = Header(bytes);
  if (!header || orvane::AllPending(header)) return claim;
  const std::uint32_t count = orvane::RecordCount(header);
  for (std::uint32_t i = 0; i < count; ++i) {
    const orvane::IndexRecord r = orvane::IndexRecordAt(header, i);
    // A record at 100 with 50 present bytes and `end` 120 adds 20.
    const std::uint64_t to = std::min<std::uint64_t>(r.start + r.PresentBytes(), end);
    if (to > r.start) {
      claim.bytes += to - r.start;
      claim.records.push_back(i);
    }
  }
  return claim;
}

// A record that crosses `end` loses its whole claim, including the part past `end`.
bool MarkPending(std::string* bytes, std::uint64_t end) {
  std::uint8_t* header = Header(*bytes);
  if (!header) return false;
  const std::uint32_t count = orvane::RecordCount(header);
  for (std::uint32_t i = 0; i < count; ++i)
    if (orvane::IndexRecordAt(header, i).start < end) orvane::SetIndexRecordPresentLength(header, i, 0);
  return true;
}

bool MarkPresent(std::string* bytes, std::uint64_t end, std::uint32_t* records) {
  *records = 0;
  std::uint8_t* header = Header(*bytes);
  if (!header) return false;
  const std::uint32_t count = orvane::RecordCount(header);
  // Read once up front, because the flag is cleared further down.
  const bool allPending = orvane::AllPending(header);
  for (std::uint32_t i = 0; i < count; ++i) {
    const orvane::IndexRecord r = orvane::IndexRecordAt(header, i);
    // Under allPending the stored lengths count for nothing, yet would count again once the flag
    // is gone, so they start from 0.
    std::uint32_t present = allPending ? 0 : r.presentLength;
    // The max keeps a longer earlier claim: for a record at 200 of 100 bytes and `end` 250, 0
    // becomes 50 but 80 stays 80.
    if (r.start < end)
      present = std::max(present, static_cast<std::uint32_t>(std::min<std::uint64_t>(r.size, end - r.start)));
    if (present != r.presentLength) {
      orvane::SetIndexRecordPresentLength(header, i, present);
      ++*records;
    }
  }
  if (allPending) orvane::SetAllPending(header, false);
  // A content whose every byte is now claimed says so in its available length too:
  // reads of a whole content try the h folder first.
  const std::uint64_t total = orvane::TotalLength(header);
  std::uint64_t claimed = 0;
  // Records are read again, since the lengths seen in the first loop predate the changes.
  for (std::uint32_t i = 0; i < count; ++i) claimed += orvane::IndexRecordAt(header, i).PresentBytes();
  if (claimed >= total && orvane::AvailableLength(header) < total) orvane::SetAvailableLength(header, total);
  return true;
}

}  // namespace orvane_tool
