#include "byte_ranges.h"

#include <iterator>

namespace orvane_tool {

void ByteRanges::Add(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  auto it = ranges_.upper_bound(start);
  if (it != ranges_.begin() && std::prev(it)->second >= start) {
    --it;
    start = it->first;
    if (it->second > end) end = it->second;
    it = ranges_.erase(it);
  }
  while (it != ranges_.end() && it->first <= end) {
    if (it->second > end) end = it->second;
    it = ranges_.erase(it);
  }
  ranges_.emplace(start, end);
}

std::uint64_t ByteRanges::FirstMissing(std::uint64_t start, std::uint64_t end) const {
  if (start >= end) return end;
  auto it = ranges_.upper_bound(start);
  if (it == ranges_.begin()) return start;
  --it;
  if (it->second <= start) return start;
  return it->second >= end ? end : it->second;
}

bool ByteRanges::Covers(std::uint64_t start, std::uint64_t end) const { return FirstMissing(start, end) == end; }

}  // namespace orvane_tool
