// Every piece of a content against the files on disk: found where reads look (the h
// folder, then the p folder), at which size, and how many of its bytes the index
// records claim present. Shared by verify (which also reads the bytes) and by get
// (which refuses a content whose files do not match its layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspection.h"

namespace orvane_tool {

struct PieceFinding {
  const orvane::PieceRecord* piece = nullptr;
  std::string relative;  // module form, as the description names it
  std::string folder;    // "h", "p", "h+p", or "" when no folder holds it
  std::string file;      // local path of the file reads use (h before p); empty when none
  std::uint64_t fileSize = 0;
  std::uint64_t claimed = 0;  // bytes of the piece that the records claim present

  bool Missing() const { return folder.empty(); }
  bool Short() const { return !Missing() && fileSize < piece->size; }
  // Claimed bytes that no file holds: missing, or past the end of a short file.
  std::uint64_t ClaimedBeyondFile() const;
  // Claimed bytes in [from, to) of the content, within this piece.
  std::uint64_t ClaimedIn(std::uint64_t from, std::uint64_t to) const;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> claims;  // content ranges [from, to) in this piece
};

struct PieceScan {
  std::vector<PieceFinding> pieces;
  std::size_t inH = 0, inP = 0, missing = 0, shortFiles = 0;
  std::size_t damaged = 0;  // pieces with claimed bytes that no file holds
  std::uint64_t claimed = 0;
  std::uint64_t length = 0;

  // Pieces with bytes that the records do not claim present.
  std::size_t PendingPieces() const;

  // The first few problems in words: "p00023.bin missing in h and p (claimed present)".
  std::string Summary(std::size_t atMost) const;
};

// Scans the pieces of a usable inspection.
PieceScan ScanPieces(const Inspection& in);

// "missing", "short: 1000000 of 4194304 bytes", "ok".
std::string Verdict(const PieceFinding& finding);

}  // namespace orvane_tool
