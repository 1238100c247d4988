// What a handle's writes must do, without any file: the content as the host wrote it
// and which segments hold cached bytes, so every write's result and count can be
// foretold and every byte taken can be looked for in the files afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane::test {

struct ModelSpan {
  std::uint64_t start;
  std::uint64_t size;
  std::uint64_t End() const { return start + size; }
};

struct ModelLayout {
  std::vector<ModelSpan> pieces;    // back to back from 0
  std::vector<ModelSpan> segments;  // the index records, back to back from 0
  std::uint64_t total = 0;
};

struct ModelWriteResult {
  std::uint32_t code;
  std::uint32_t taken;
};

class WriteModel {
 public:
  // `mergeAtPieceEnd`: the handle writes pieces (not the one-file form). `poolUsable`:
  // the pool can give every range it is asked for (a run of at most 2 MiB).
  WriteModel(ModelLayout layout, bool mergeAtPieceEnd, bool poolUsable);

  // One host write of `n` bytes at `p` (p + n within the content): the result and the
  // count the handle must report. The bytes taken become the content.
  ModelWriteResult Write(std::uint64_t p, const std::uint8_t* data, std::uint32_t n);
  void FlushAll() { ranges_.clear(); }
  // The range that holds byte end - 1 goes out.
  void FlushRange(std::uint64_t end);

  const ModelLayout& layout() const { return layout_; }
  const std::vector<std::uint8_t>& content() const { return content_; }
  bool Written(std::uint64_t x) const { return written_[static_cast<std::size_t>(x)] != 0; }
  // Maximal runs of written bytes inside [start, end).
  std::vector<ModelSpan> WrittenRuns(std::uint64_t start, std::uint64_t end) const;
  // Blocks of 64 KiB that the cached ranges hold, and how many ranges there are.
  std::uint32_t CachedBlocks() const;
  std::size_t CachedRanges() const { return ranges_.size(); }
  // Each range's cached bytes: its start and its filled count.
  std::vector<ModelSpan> CachedBytes() const;
  std::string Describe() const;  // the cached ranges, for failure messages

 private:
  struct Range {
    std::uint64_t start;
    std::uint32_t span;
    std::uint32_t filled;
    std::uint64_t CachedEnd() const { return start + filled; }
  };

  // One step of the handle's write loop at `p` with `n` bytes left; sets `taken`.
  std::uint32_t Step(std::uint64_t p, std::uint32_t n, std::uint32_t* taken);
  std::uint32_t StepWithoutRange(std::size_t segment, std::uint64_t p, std::uint32_t n, std::uint32_t* taken);
  std::size_t SegmentOf(std::uint64_t x) const;
  const ModelSpan& PieceOf(std::uint64_t x) const;
  void Take(std::uint64_t p, const std::uint8_t* data, std::uint32_t n);

  ModelLayout layout_;
  bool merge_;
  bool pool_;
  std::map<std::size_t, Range> ranges_;  // by segment
  std::vector<std::uint8_t> content_;
  std::vector<std::uint8_t> written_;
};

}  // namespace orvane::test
