// Runs of byte ranges for the searches that first try the place the first range's size
// points to: shapes where that guess is right, too far, too near or meaningless. The
// piece search and the index record search are each held against a walk over them.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane::test {

struct ShapeRange {
  std::uint64_t start;
  std::uint64_t size;
};

struct SearchShape {
  const char* name;
  std::vector<ShapeRange> ranges;  // ascending, none overlapping
};

inline std::vector<SearchShape> GuessedSearchShapes() {
  auto sameSize = [](std::uint64_t first, std::uint64_t size, int count) {
    std::vector<ShapeRange> ranges;
    for (int i = 0; i < count; ++i) ranges.push_back({first + std::uint64_t(i) * size, size});
    return ranges;
  };
  std::vector<ShapeRange> shorterLast = sameSize(0, 16, 9);
  shorterLast.back().size = 3;
  std::vector<ShapeRange> longerInside = sameSize(0, 16, 9);
  longerInside[4].size = 40;  // every guess past it points too far
  for (std::size_t i = 5; i < longerInside.size(); ++i) longerInside[i].start += 24;
  std::vector<ShapeRange> gapInside = sameSize(0, 16, 9);
  gapInside.erase(gapInside.begin() + 3);
  std::vector<ShapeRange> shorterFirst = sameSize(0, 16, 9);
  shorterFirst[0].size = 4;  // a stride far too short: guesses land past the right one
  for (std::size_t i = 1; i < shorterFirst.size(); ++i) shorterFirst[i].start -= 12;
  std::vector<ShapeRange> longerFirst = sameSize(0, 16, 9);
  longerFirst[0].size = 40;  // a stride too long: guesses land before the right one
  for (std::size_t i = 1; i < longerFirst.size(); ++i) longerFirst[i].start += 24;
  return {
      {"one size from 0", sameSize(0, 16, 9)},
      {"one size from 5", sameSize(5, 16, 9)},
      {"one size, a shorter last", shorterLast},
      {"a longer one inside", longerInside},
      {"a missing one inside", gapInside},
      {"a shorter first", shorterFirst},
      {"a longer first", longerFirst},
      {"sizes of every kind", {{0, 1}, {1, 30}, {31, 2}, {40, 16}, {56, 16}, {100, 7}}},
      {"two", sameSize(0, 16, 2)},
      {"one", {{0, 16}}},
  };
}

}  // namespace orvane::test
