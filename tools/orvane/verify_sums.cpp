#include "verify_sums.h"

namespace orvane_tool {

namespace {

constexpr std::size_t NAMED = 3;

const char* S(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

VerifySums::VerifySums(const Inspection& in, bool update)
    : update_(update), sums_(LoadSums(in.source, *in.entry)), updated_(SumsToKeep(sums_, *in.entry)) {}

PieceHasher* VerifySums::Before(const PieceFinding& f, std::size_t) {
  // The stamp before the bytes: a file changed while it is read then looks changed.
  hashing_ = (update_ || sums_.state == SumsFile::SOUND) && f.claimed > 0 && !f.Missing() && StampOf(f.file, &stamp_);
  hasher_.Reset();
  return hashing_ ? &hasher_ : nullptr;
}

SumVerdict VerifySums::After(const PieceFinding& f, std::size_t index, bool whole) {
  if (!hashing_ || !whole) {
    // Not whole to take a checksum of: the old one cannot be vouched for.
    if (update_ && f.claimed > 0) updated_.entries[index].flags = 0;
    return SumVerdict::UNCHECKED;
  }
  if (update_) {
    updated_.entries[index] = {f.piece->start, f.piece->size, hasher_.Digest(), stamp_, PieceSum::VALID};
    ++taken_;
    return SumVerdict::UNCHECKED;
  }
  const SumVerdict verdict = JudgeSum(sums_.EntryOf(index), hasher_.Digest(), stamp_);
  checked_ += verdict != SumVerdict::UNCHECKED;
  lacking_ += verdict == SumVerdict::UNCHECKED;
  differ_ += verdict == SumVerdict::DIFFERS;
  stale_ += verdict == SumVerdict::STALE;
  if ((verdict == SumVerdict::DIFFERS || verdict == SumVerdict::STALE) && differ_ + stale_ <= NAMED)
    names_ += (names_.empty() ? "" : ", ") + f.relative;
  return verdict;
}

std::string VerifySums::Text(SumVerdict verdict, std::size_t index) const {
  return SumVerdictText(verdict, sums_.EntryOf(index));
}

bool VerifySums::Write(std::string* problem) const {
  if (!update_) return true;
  if (WriteSums(sums_.path, updated_, problem)) return true;
  *problem = "could not write the checksums: " + *problem;
  return false;
}

std::string VerifySums::Line() const {
  if (update_)
    return "checksums: taken of the " + std::to_string(taken_) + " whole pieces claimed present, written to " +
           sums_.path;
  if (sums_.state == SumsFile::NONE)
    return "checksums: none (no " + sums_.path + "): sizes and claims checked, not the bytes";
  if (sums_.state == SumsFile::UNUSABLE)
    return "checksums: " + sums_.problem +
           "; not trusted (`orvane verify --update` takes the checksums of what is stored now)";
  return "checksums: " + std::to_string(checked_) + " piece" + S(checked_) + " checked against " + sums_.path + ", " +
         std::to_string(differ_) + " differ, " + std::to_string(stale_) + " stale" +
         (lacking_ ? ", " + std::to_string(lacking_) + " claimed present without one" : "");
}

std::string VerifySums::Failure() const {
  const std::string more =
      differ_ + stale_ > NAMED ? " and " + std::to_string(differ_ + stale_ - NAMED) + " more" : std::string();
  if (ManifestBad()) return "FAILED: damaged: " + sums_.problem;
  if (differ_ > 0)
    return "FAILED: damaged: " + std::to_string(differ_) + " piece" + S(differ_) + " unlike " +
           (differ_ == 1 ? "its checksum: " : "their checksums: ") + names_ + more;
  if (stale_ > 0)
    return "FAILED: stale: " + std::to_string(stale_) + " piece" + S(stale_) + " changed after " +
           (stale_ == 1 ? "its" : "their") + " checksum was taken (" + names_ + more +
           "): rewritten by a host? `orvane verify --update` takes the checksums of what is stored now";
  return std::string();
}

void VerifySums::AddJson(nlohmann::ordered_json& out) const {
  out["checksums"] = update_                             ? "updated"
                     : sums_.state == SumsFile::NONE     ? "none"
                     : sums_.state == SumsFile::UNUSABLE ? "damaged"
                     : lacking_ > 0                      ? "partial"
                                                         : "checked";
  out["checksumsFile"] = sums_.path;
  if (ManifestBad()) out["checksumsProblem"] = sums_.problem;
  out["checksumsChecked"] = checked_;
  out["checksumsDiffer"] = differ_;
  out["checksumsStale"] = stale_;
  out["checksumsLacking"] = lacking_;
  if (update_) out["checksumsTaken"] = taken_;
}

}  // namespace orvane_tool
