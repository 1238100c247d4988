#include "sums_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "durable_files.h"
#include "local_files.h"

namespace orvane_tool {

const PieceSum* SumsFile::EntryOf(std::size_t index) const {
  if (state != SOUND || index >= sums.entries.size() || !sums.entries[index].Valid()) return nullptr;
  return &sums.entries[index];
}

SumsFile LoadSums(const std::string& descriptionFile, const orvane::ContentEntry& entry) {
  SumsFile file;
  file.path = SumsFileOf(descriptionFile);
  std::uint64_t size = 0;
  if (!LocalFileSize(file.path, &size)) return file;
  std::string bytes, problem;
  if (!ReadWholeFile(file.path, &bytes, &problem) || !DecodeSums(bytes, &file.sums, &problem)) {
    file.state = SumsFile::UNUSABLE;
    file.problem = "manifest damaged: " + file.path + ": " + problem;
    return file;
  }
  const std::vector<PieceStream::Span> spans = SpansOf(entry);
  bool fits = file.sums.contentLength == entry.describedLength && file.sums.entries.size() == spans.size();
  for (std::size_t i = 0; fits && i < spans.size(); ++i)
    fits = file.sums.entries[i].start == spans[i].start && file.sums.entries[i].size == spans[i].size;
  if (!fits) {
    file.state = SumsFile::UNUSABLE;
    file.problem = "manifest does not fit the description: " + file.path + " was made for " +
                   std::to_string(file.sums.contentLength) + " bytes in " + std::to_string(file.sums.entries.size()) +
                   " pieces, the description has " + std::to_string(entry.describedLength) + " bytes in " +
                   std::to_string(spans.size());
    return file;
  }
  file.state = SumsFile::SOUND;
  return file;
}

std::vector<PieceStream::Span> SpansOf(const orvane::ContentEntry& entry) {
  std::vector<PieceStream::Span> spans;
  spans.reserve(entry.pieces.size());
  for (const auto& piece : entry.pieces) spans.push_back({piece.start, piece.size});
  return spans;
}

PieceSums SumsToKeep(const SumsFile& old, const orvane::ContentEntry& entry) {
  if (old.state == SumsFile::SOUND) return old.sums;
  PieceSums sums;
  sums.contentLength = entry.describedLength;
  for (const auto& span : SpansOf(entry)) {
    PieceSum e;
    e.start = span.start;
    e.size = span.size;
    sums.entries.push_back(e);
  }
  return sums;
}

bool WriteSums(const std::string& path, const PieceSums& sums, std::string* problem) {
  return ReplaceFileDurably(path, EncodeSums(sums), problem);
}

std::string StoredFileOf(const orvane::ContentEntry& entry, const orvane::PieceRecord& piece) {
  std::u16string relative;
  orvane::AppendPiecePath(relative, piece);
  std::uint64_t size = 0;
  const std::string hFile = LocalPath(entry.h + u"\\" + relative), pFile = LocalPath(entry.p + u"\\" + relative);
  if (LocalFileSize(hFile, &size)) return hFile;
  if (LocalFileSize(pFile, &size)) return pFile;
  return std::string();
}

bool RecordWrittenSums(const std::string& descriptionFile, const orvane::ContentEntry& entry, std::uint64_t end,
                       const std::vector<std::pair<std::size_t, Checksum128>>& finished, std::size_t* recorded,
                       std::string* problem) {
  const SumsFile old = LoadSums(descriptionFile, entry);
  *recorded = 0;
  if (finished.empty() && old.state == SumsFile::NONE) return true;  // nothing to take, nothing to drop
  PieceSums sums = SumsToKeep(old, entry);
  std::size_t index = 0;
  bool dropped = false;
  for (const auto& piece : entry.pieces) {
    // Written over: its old checksum no longer holds.
    if (piece.start < end && sums.entries[index].flags != 0) {
      sums.entries[index].flags = 0;
      dropped = true;
    }
    ++index;
  }
  if (finished.empty() && !dropped && old.state == SumsFile::SOUND) return true;
  auto piece = entry.pieces.begin();
  std::size_t at = 0;
  for (const auto& [i, sum] : finished) {
    piece += static_cast<std::ptrdiff_t>(i - at);
    at = i;
    PieceSum& e = sums.entries[i];
    const std::string file = StoredFileOf(entry, *piece);
    if (file.empty() || !StampOf(file, &e.stamp)) continue;
    e.sum = sum;
    e.flags = PieceSum::VALID;
    ++*recorded;
  }
  return WriteSums(old.path, sums, problem);
}

bool ExpectedSumsOf(const std::string& local, const std::vector<PieceStream::Span>& pieces, std::uint64_t contentLength,
                    PieceSums* sums, std::string* problem) {
  std::FILE* file = OpenLocal(local, "rb");
  if (!file) {
    *problem = "cannot open " + local + ": " + std::strerror(errno);
    return false;
  }
  sums->contentLength = contentLength;
  sums->entries.clear();
  for (const auto& span : pieces) {
    PieceSum e;
    e.start = span.start;
    e.size = span.size;
    e.stamp.size = span.size;
    sums->entries.push_back(e);
  }
  PieceStream stream(pieces);
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t at = 0;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    stream.Feed(at, buffer.data(), n);
    at += n;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *problem = "cannot read " + local + ": " + std::strerror(errno);
    return false;
  }
  for (const auto& [i, sum] : stream.TakeFinished()) {
    sums->entries[i].sum = sum;
    sums->entries[i].flags = PieceSum::VALID | PieceSum::EXPECTED;
  }
  return true;
}

SumVerdict JudgeSum(const PieceSum* recorded, const Checksum128& now, const FileStamp& stampNow) {
  if (!recorded) return SumVerdict::UNCHECKED;
  if (recorded->sum == now) return SumVerdict::MATCH;
  // A checksum taken from the file the content was made from has no stamp to go by.
  if (recorded->Expected() || recorded->stamp == stampNow) return SumVerdict::DIFFERS;
  return SumVerdict::STALE;
}

const char* SumVerdictName(SumVerdict verdict) {
  switch (verdict) {
    case SumVerdict::MATCH: return "ok";
    case SumVerdict::DIFFERS: return "differs";
    case SumVerdict::STALE: return "stale";
    default: return "none";
  }
}

std::string SumVerdictText(SumVerdict verdict, const PieceSum* recorded) {
  switch (verdict) {
    case SumVerdict::DIFFERS:
      return recorded && recorded->Expected()
                 ? "checksum differs from the one taken of the file the content was made from (damaged)"
                 : "checksum differs, the file unchanged since it was taken (damaged)";
    case SumVerdict::STALE:
      return "changed after its checksum was taken: rewritten by a host? `orvane verify --update` takes the "
             "checksums of what is stored now";
    default: return std::string();
  }
}

}  // namespace orvane_tool
