// verify's share of the checksums: which pieces it hashes as it reads them, the verdict
// on each against the manifest, the counts and lines it reports, and with --update the
// manifest it writes of what is stored now.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "inspection.h"
#include "piece_hashing.h"
#include "piece_scan.h"
#include "sums_file.h"

namespace orvane_tool {

class VerifySums {
 public:
  VerifySums(const Inspection& in, bool update);

  // Before a piece is read: the hasher its bytes go to, or null when it is not checked
  // (not claimed present, missing, or there is nothing to hold it against).
  PieceHasher* Before(const PieceFinding& f, std::size_t index);
  // After it was read; `whole`: at its size and readable to its end.
  SumVerdict After(const PieceFinding& f, std::size_t index, bool whole);
  // The verdict's words for the piece's line; empty unless it fails.
  std::string Text(SumVerdict verdict, std::size_t index) const;

  // --update: writes the manifest; a no-op otherwise.
  bool Write(std::string* problem) const;

  // Damaged: a piece unlike its checksum with its file unchanged, or the manifest
  // damaged. Stale: a piece unlike its checksum whose file changed since.
  bool Damaged() const { return differ_ > 0 || ManifestBad(); }
  bool Stale() const { return stale_ > 0; }
  bool ManifestBad() const { return !update_ && sums_.state == SumsFile::UNUSABLE; }

  // "checksums: ..." (no newline).
  std::string Line() const;
  // The "FAILED: ..." line when the checksums are the only failure, else empty.
  std::string Failure() const;
  void AddJson(nlohmann::ordered_json& out) const;

 private:
  bool update_;
  SumsFile sums_;
  PieceSums updated_;
  PieceHasher hasher_;
  FileStamp stamp_;
  bool hashing_ = false;
  std::size_t checked_ = 0, differ_ = 0, stale_ = 0, lacking_ = 0, taken_ = 0;
  std::string names_;  // the first pieces that fail
};

}  // namespace orvane_tool
