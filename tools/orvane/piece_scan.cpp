/*
 * Matches a content's layout with its files and with the stretches its index records claim.
 * ScanPieces first turns the records into sorted, disjoint ranges, then walks the pieces once,
 * looks each up in both folders, cuts the ranges to the piece and adds up the totals. The
 * PieceFinding methods work on those cut ranges, and Verdict and Summary put the result in words.
 * Only file sizes are consulted here, not file contents.
 */
#include "piece_scan.h"

#include <algorithm>

#include "base/strings.h"
#include "local_files.h"

namespace orvane_tool {

namespace {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The claimed stretches of the content, sorted and merged, clipped to its length.
Ranges ClaimedRanges(const Inspection& in, std::uint64_t length) {
  Ranges ranges;
  if (in.allPending) return ranges;
  for (const auto& r : in.indexRecords) {
    // Clipping can leave nothing: a record with no present bytes, or one that starts at or past
    // the length, gives to <= r.start and is dropped.
    const std::uint64_t to = std::min<std::uint64_t>(r.start + r.PresentBytes(), length);
    if (to > r.start) ranges.emplace_back(r.start, to);
  }
  std::sort(ranges.begin(), ranges.end());
  Ranges merged;
  for (const auto& range : ranges) {
    // Ranges that only touch are joined too: [0, 100) and [100, 150) become [0, 150). Disjoint
    // ranges let ScanPieces add up lengths without counting a byte twice.
    if (!merged.empty() && range.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  return merged;
}

}  // namespace

std::uint64_t PieceFinding::ClaimedIn(std::uint64_t from, std::uint64_t to) const {
  std::uint64_t bytes = 0;
  for (const auto& c : claims) {
    const std::uint64_t a = std::max(c.first, from), b = std::min(c.second, to);
    if (b > a) bytes += b - a;
  }
  return bytes;
}

std::uint64_t PieceFinding::ClaimedBeyondFile() const {
  if (Missing()) return claimed;
  // For a piece at 1000 of 500 bytes with a file of 200, `held` is 1200; a claim of [1000, 1300)
  // then has 100 bytes beyond the file. The min keeps a larger file from moving `held` past the
  // piece's end.
  const std::uint64_t held = piece->start + std::min(fileSize, piece->size);
  return ClaimedIn(held, piece->start + piece->size);
}

std::string Verdict(const PieceFinding& f) {
  if (f.Missing()) return "missing";
  if (f.Short()) return "short: " + std::to_string(f.fileSize) + " of " + std::to_string(f.piece->size) + " bytes";
  if (f.fileSize > f.piece->size) return "ok (file is larger: " + std::to_string(f.fileSize) + " bytes)";
  return "ok";
}

// Needs in.entry to be set: it is dereferenced unchecked.
PieceScan ScanPieces(const Inspection& in) {
  PieceScan scan;
  const orvane::ContentEntry& entry = *in.entry;
  scan.length = entry.describedLength;
  const Ranges claimed = ClaimedRanges(in, scan.length);
  // `next` only moves forward, which relies on the pieces coming in order of their start.
  auto next = claimed.begin();
  for (const auto& piece : entry.pieces) {
    PieceFinding f;
    // Points into the inspection's entry, so a finding is usable only as long as that entry lives.
    f.piece = &piece;
    std::u16string relative;
    orvane::AppendPiecePath(relative, piece);
    f.relative = orvane::Utf16ToUtf8(relative);
    const std::string hFile = LocalPath(entry.h + u"\\" + relative), pFile = LocalPath(entry.p + u"\\" + relative);
    std::uint64_t hSize = 0, pSize = 0;
    const bool hHas = LocalFileSize(hFile, &hSize);
    // When both folders are the same, p is not asked, or one file would count as two copies.
    const bool pHas = entry.p != entry.h && LocalFileSize(pFile, &pSize);
    f.folder = hHas && pHas ? "h+p" : hHas ? "h" : pHas ? "p" : "";
    f.file = hHas ? hFile : pHas ? pFile : std::string();
    f.fileSize = hHas ? hSize : pSize;
    scan.inH += hHas;
    scan.inP += pHas;
    const std::uint64_t end = piece.start + piece.size;
    while (next != claimed.end() && next->second <= piece.start) ++next;
    // A separate iterator, because a range may run on into the next piece, which must still find
    // it at `next`.
    for (auto c = next; c != claimed.end() && c->first < end; ++c)
      f.claims.emplace_back(std::max(c->first, piece.start), std::min(c->second, end));
    for (const auto& c : f.claims) f.claimed += c.second - c.first;
    scan.claimed += f.claimed;
    if (f.Missing()) ++scan.missing;
    if (f.Short()) ++scan.shortFiles;
    // Missing or short is not yet damaged: a short file that holds all the claimed bytes does not
    // count here.
    if (f.ClaimedBeyondFile() > 0) ++scan.damaged;
    scan.pieces.push_back(std::move(f));
  }
  return scan;
}

std::size_t PieceScan::PendingPieces() const {
  return static_cast<std::size_t>(
      std::count_if(pieces.begin(), pieces.end(), [](const PieceFinding& f) { return f.claimed < f.piece->size; }));
}

std::string PieceScan::Summary(std::size_t atMost) const {
  std::string text;
  std::size_t shown = 0, problems = 0;
  for (const auto& f : pieces) {
    if (!f.Missing() && !f.Short()) continue;
    ++problems;
    // Goes on counting past the limit, so that the tail can tell how many were left out: 5
    // problems with atMost 3 end in "; 2 more".
    if (shown == atMost) continue;
    ++shown;
    text += (text.empty() ? "" : "; ") + f.relative + " " +
            (f.Missing() ? std::string("missing in h and p") : Verdict(f) + " in " + f.folder);
  }
  if (problems > shown) text += "; " + std::to_string(problems - shown) + " more";
  return text;
}

}  // namespace orvane_tool
