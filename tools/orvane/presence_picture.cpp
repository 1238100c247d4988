/*
 * Draws claimed ranges as a row of glyphs. PresencePicture clips and merges the records' present
 * stretches, divides the length into cells, and chooses each glyph by comparing the claimed bytes
 * in the cell with its width. Both lists ascend, so one forward pass covers them.
 */
#include "presence_picture.h"

#include <algorithm>
#include <utility>

namespace orvane_tool {

const PresenceGlyphs ASCII_PRESENCE{"#", "+", "."};

const PresenceGlyphs& ConsolePresence() {
#ifdef _WIN32
  return ASCII_PRESENCE;
#else
  // Static, because a reference to it is returned.
  static const PresenceGlyphs blocks{"\xe2\x96\x88", "\xe2\x96\x92", "\xc2\xb7"};  // full block, shade, middle dot
  return blocks;
#endif
}

std::string PresencePicture(const std::vector<orvane::IndexRecord>& records, bool allPending, std::uint64_t length,
                            const PresenceGlyphs& glyphs, std::size_t cells) {
  if (length == 0 || cells == 0) return std::string();
  // Guarantees at least one byte per cell, so an empty cell cannot pass for a fully claimed one.
  if (length < cells) cells = static_cast<std::size_t>(length);
  // The claimed stretches, sorted and merged: records may overlap or come out of order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> claimed;
  if (!allPending)
    for (const auto& r : records) {
      const std::uint64_t to = std::min<std::uint64_t>(r.start + r.PresentBytes(), length);
      if (to > r.start) claimed.emplace_back(r.start, to);
    }
  std::sort(claimed.begin(), claimed.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& c : claimed) {
    if (!merged.empty() && c.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, c.second);
    else
      merged.push_back(c);
  }
  // Cell i covers [i * length / cells, (i + 1) * length / cells), computed without overflow.
  const std::uint64_t whole = length / cells, rest = length % cells;
  // As rest < cells, the products stay small where i * length could overflow. Length 10 in 4 cells
  // gives the edges 0, 2, 5, 7, 10.
  auto edge = [&](std::uint64_t i) { return i * whole + i * rest / cells; };
  std::string line;
  std::size_t next = 0;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint64_t from = edge(i), to = edge(i + 1);
    while (next < merged.size() && merged[next].second <= from) ++next;
    std::uint64_t bytes = 0;
    // `k` runs ahead while `next` stays, since a stretch may reach into later cells. With those
    // edges, a claim of [0, 6) draws "##+." in ASCII.
    for (std::size_t k = next; k < merged.size() && merged[k].first < to; ++k)
      bytes += std::min(to, merged[k].second) - std::max(from, merged[k].first);
    line += bytes == to - from ? glyphs.present : bytes == 0 ? glyphs.pending : glyphs.partly;
  }
  return line;
}

}  // namespace orvane_tool
