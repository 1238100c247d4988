// A content's manifest of piece checksums as the commands use it: read and fitted to
// the description (never trusted when damaged or made for another layout), each piece
// judged against its entry, and written back beside the description durably.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "description/content_entry.h"
#include "piece_hashing.h"
#include "piece_sums.h"

namespace orvane_tool {

struct SumsFile {
  enum State { NONE, SOUND, UNUSABLE };
  std::string path;
  State state = NONE;
  std::string problem;  // UNUSABLE: "manifest damaged: ..." or "manifest does not fit ..."
  PieceSums sums;       // SOUND: one entry per piece of the description

  // The entry of piece `index` when the manifest is sound and has a checksum for it.
  const PieceSum* EntryOf(std::size_t index) const;
};

// Reads the manifest beside `descriptionFile` and holds it against the description's pieces.
SumsFile LoadSums(const std::string& descriptionFile, const orvane::ContentEntry& entry);

// The spans of the description's pieces, in order.
std::vector<PieceStream::Span> SpansOf(const orvane::ContentEntry& entry);

// The entries of a sound manifest; otherwise one without a checksum per piece.
PieceSums SumsToKeep(const SumsFile& old, const orvane::ContentEntry& entry);

bool WriteSums(const std::string& path, const PieceSums& sums, std::string* problem);

// The local path of the file reads use for a piece (h, then p); empty when neither has one.
std::string StoredFileOf(const orvane::ContentEntry& entry, const orvane::PieceRecord& piece);

// For put writing the content's bytes [0, end): the checksums of the pieces it wrote
// whole (`finished`), stamped as their files are now; pieces it writes in part, or
// whose checksums it did not take, lose theirs; the rest keep their entries. Writes the
// manifest when that changes it (with nothing finished, before the writes, it drops what
// they will make untrue); `recorded` gets the checksums taken.
bool RecordWrittenSums(const std::string& descriptionFile, const orvane::ContentEntry& entry, std::uint64_t end,
                       const std::vector<std::pair<std::size_t, Checksum128>>& finished, std::size_t* recorded,
                       std::string* problem);

// The checksums the pieces will have once `local`, the file a content is made from, is
// stored: entries marked expected, with no stamp.
bool ExpectedSumsOf(const std::string& local, const std::vector<PieceStream::Span>& pieces, std::uint64_t contentLength,
                    PieceSums* sums, std::string* problem);

enum class SumVerdict {
  UNCHECKED,  // no checksum for the piece
  MATCH,
  DIFFERS,  // the file is as it was when the checksum was taken, its bytes are not: damage
  STALE,    // the file changed after its checksum was taken
};

SumVerdict JudgeSum(const PieceSum* recorded, const Checksum128& now, const FileStamp& stampNow);

// "ok", "differs", "stale", "none": the JSON word.
const char* SumVerdictName(SumVerdict verdict);

// The verdict in words, for the piece's line.
std::string SumVerdictText(SumVerdict verdict, const PieceSum* recorded);

}  // namespace orvane_tool
