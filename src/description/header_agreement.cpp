// Comparing the header's length and index records with the pieces' length, and the
// words for a mismatch.
#include "description/header_agreement.h"

#include "description/description_header.h"

namespace orvane {

namespace {

// a + b in decimal, also when the sum passes 64 bits (a record's end can).
std::string SumText(std::uint64_t a, std::uint32_t b) {
  if (a + b >= a) return std::to_string(a + b);
  std::string digits = std::to_string(a);
  std::string more = std::to_string(b);
  std::string out;
  int carry = 0;
  for (std::size_t i = 0; i < digits.size() || i < more.size() || carry; ++i) {
    int d = carry;
    if (i < digits.size()) d += digits[digits.size() - 1 - i] - '0';
    if (i < more.size()) d += more[more.size() - 1 - i] - '0';
    out.insert(out.begin(), static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  return out;
}

}  // namespace

std::string HeaderDisagreement(const std::uint8_t* header, std::uint32_t recordCount, std::uint64_t piecesLength) {
  const std::uint64_t total = TotalLength(header);
  if (total != piecesLength)
    return "lengths disagree: the header says " + std::to_string(total) + " bytes, the pieces add up to " +
           std::to_string(piecesLength);
  std::uint64_t previousEnd = 0;
  for (std::uint32_t i = 0; i < recordCount; ++i) {
    const IndexRecord r = IndexRecordAt(header, i);
    if (i > 0 && r.start < previousEnd)
      return "records out of order: index record " + std::to_string(i) + " starts at " + std::to_string(r.start) +
             ", before the end of record " + std::to_string(i - 1) + " at " + std::to_string(previousEnd) +
             "; records ascend by start and do not overlap";
    if (r.start > total || r.size > total - r.start)
      return "record past the length: index record " + std::to_string(i) + " covers bytes " + std::to_string(r.start) +
             " to " + SumText(r.start, r.size) + " of a content of " + std::to_string(total);
    previousEnd = r.start + r.size;
  }
  return std::string();
}

}  // namespace orvane
