// A set of byte stretches [start, end) of one content, kept merged: what a mount may
// serve (the stretches the records claim present, and what was written through it).
#pragma once

#include <cstdint>
#include <map>

namespace orvane_tool {

class ByteRanges {
 public:
  // Adds [start, end); an empty stretch adds nothing.
  void Add(std::uint64_t start, std::uint64_t end);
  // True when every byte of [start, end) is in the set (always for an empty stretch).
  bool Covers(std::uint64_t start, std::uint64_t end) const;
  // The first byte of [start, end) outside the set; `end` when it covers them all.
  std::uint64_t FirstMissing(std::uint64_t start, std::uint64_t end) const;

 private:
  std::map<std::uint64_t, std::uint64_t> ranges_;  // start -> end, disjoint, not touching
};

}  // namespace orvane_tool
