#include "copy_check.h"

namespace orvane_tool {

bool CopyCheck::Start(const Inspection& in, const PieceScan& scan, std::string* problem) {
  sums_ = LoadSums(in.source, *in.entry);
  if (sums_.state == SumsFile::UNUSABLE) {
    *problem = sums_.problem + "; nothing written (`orvane verify --update` takes the checksums of what is stored " +
               "now, or remove the file to copy unchecked)";
    return false;
  }
  if (sums_.state != SumsFile::SOUND) return true;
  for (const PieceFinding& f : scan.pieces) {
    names_.push_back(f.relative);
    wholeClaim_.push_back(f.claimed == f.piece->size);
  }
  stream_ = std::make_unique<PieceStream>(SpansOf(*in.entry));
  return true;
}

bool CopyCheck::Feed(std::uint64_t at, const unsigned char* data, std::size_t size, std::string* problem) {
  if (!stream_) return true;
  stream_->Feed(at, data, size);
  for (const auto& [i, sum] : stream_->TakeFinished()) {
    const PieceSum* recorded = sums_.EntryOf(i);
    if (!recorded || !wholeClaim_[i]) continue;
    ++checked_;
    if (recorded->sum == sum) continue;
    *problem = "piece " + names_[i] + " (bytes " + std::to_string(recorded->start) + " to " +
               std::to_string(recorded->start + recorded->size) + ") is unlike its checksum in " + sums_.path +
               "; run orvane verify (it tells damage from a piece rewritten since)";
    return false;
  }
  return true;
}

}  // namespace orvane_tool
