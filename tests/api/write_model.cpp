#include "write_model.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "cache/block_cache.h"
#include "os/os.h"

namespace orvane::test {

namespace {

constexpr std::uint32_t LARGEST_RANGE = MAX_RUN_BLOCKS * BLOCK_BYTES;  // the pool's largest run
constexpr std::uint32_t POOL_BLOCK = BLOCK_BYTES;

// The span that holds `x` in spans laid back to back from 0.
std::size_t SpanIndex(const std::vector<ModelSpan>& spans, std::uint64_t x) {
  // Finds the first span that starts after x and steps back one, so with spans at 0 and 100 an x
  // of 100 gives index 1. The first span must start at 0, or the subtraction could wrap.
  auto it = std::upper_bound(spans.begin(), spans.end(), x,
                             [](std::uint64_t value, const ModelSpan& span) { return value < span.start; });
  return static_cast<std::size_t>(it - spans.begin()) - 1;
}

}  // namespace

WriteModel::WriteModel(ModelLayout layout, bool mergeAtPieceEnd, bool poolUsable)
    : layout_(std::move(layout)),
      merge_(mergeAtPieceEnd),
      pool_(poolUsable),
      content_(static_cast<std::size_t>(layout_.total)),
      written_(static_cast<std::size_t>(layout_.total)) {}

std::size_t WriteModel::SegmentOf(std::uint64_t x) const { return SpanIndex(layout_.segments, x); }

const ModelSpan& WriteModel::PieceOf(std::uint64_t x) const { return layout_.pieces[SpanIndex(layout_.pieces, x)]; }

// Does not check bounds: p + n must lie within the layout's total.
void WriteModel::Take(std::uint64_t p, const std::uint8_t* data, std::uint32_t n) {
  std::memcpy(content_.data() + p, data, n);
  std::memset(written_.data() + p, 1, n);
}

ModelWriteResult WriteModel::Write(std::uint64_t p, const std::uint8_t* data, std::uint32_t n) {
  std::uint32_t done = 0;
  while (done < n) {
    std::uint32_t taken = 0;
    if (std::uint32_t code = Step(p + done, n - done, &taken)) return {code, done};
    if (taken == 0) return {err::HANDLE_EOF, done};  // the model never asks for this
    Take(p + done, data + done, taken);
    done += taken;
  }
  return {0, done};
}

std::uint32_t WriteModel::Step(std::uint64_t p, std::uint32_t n, std::uint32_t* taken) {
  *taken = 0;
  const std::size_t segment = SegmentOf(p);
  // The bytes from p to the segment's end; a write of at least this many reaches that end.
  const auto avail = static_cast<std::uint32_t>(layout_.segments[segment].End() - p);
  auto it = ranges_.find(segment);
  if (it == ranges_.end()) return StepWithoutRange(segment, p, n, taken);

  Range& range = it->second;
  if (range.start <= p && p > range.CachedEnd()) {
    ranges_.erase(it);  // a gap after the cached bytes: the range goes out first
    return StepWithoutRange(segment, p, n, taken);
  }
  if (range.start <= p) {
    if (p < range.CachedEnd()) {
      // Inside the cached bytes: copied in; a rest beyond them is the next step.
      *taken = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, range.CachedEnd() - p));
      return 0;
    }
    // Here p is exactly the cached end, so the bytes append to the range.
    if (n >= avail) {  // the segment is complete and goes out
      ranges_.erase(it);
      *taken = avail;
      return 0;
    }
    // A range from 1000 with 500 bytes that gets 200 more at 1500 now holds 700.
    range.filled = static_cast<std::uint32_t>(p - range.start + n);
    const ModelSpan& piece = PieceOf(range.start);
    if (merge_ && range.CachedEnd() >= piece.End()) {
      // Out up to the end of the piece it starts in; the rest comes again.
      ranges_.erase(it);
      *taken = static_cast<std::uint32_t>(piece.End() - p);
      return 0;
    }
    *taken = n;
    return 0;
  }
  // Before the range: bytes that end before it cannot join it and go through.
  if (p + n <= range.start) {
    *taken = n;
    return 0;
  }
  // The range is dropped first, so the step goes on as if the segment had none and may open a new
  // range at p.
  ranges_.erase(it);  // overlapping it: the range goes out first
  return StepWithoutRange(segment, p, n, taken);
}

std::uint32_t WriteModel::StepWithoutRange(std::size_t segment, std::uint64_t p, std::uint32_t n,
                                           std::uint32_t* taken) {
  const auto avail = static_cast<std::uint32_t>(layout_.segments[segment].End() - p);
  if (n >= avail) {
    *taken = avail;
    return 0;
  }
  const ModelSpan& piece = PieceOf(p);
  if (merge_ && p + n >= piece.End()) {
    *taken = static_cast<std::uint32_t>(piece.End() - p);
    return 0;
  }
  // The range reserves everything up to the segment's end, though only n bytes are filled. Without
  // a pool, or with more than 2 MiB left, the bytes go through uncached.
  if (pool_ && avail <= LARGEST_RANGE) ranges_[segment] = Range{p, avail, n};
  *taken = n;
  return 0;
}

// `end` is exclusive: a range starting at 1000 stays for an end of 1000 and goes for 1001. An end
// past its cached bytes but in the same segment drops it too.
void WriteModel::FlushRange(std::uint64_t end) {
  if (end == 0 || end > layout_.total) return;
  auto it = ranges_.find(SegmentOf(end - 1));
  if (it != ranges_.end() && it->second.start <= end - 1) ranges_.erase(it);
}

// Gives start and length of each run, cut to the window asked for: flags 0 1 1 0 1 from position 0
// yield {1, 2} and {4, 1}.
std::vector<ModelSpan> WriteModel::WrittenRuns(std::uint64_t start, std::uint64_t end) const {
  std::vector<ModelSpan> runs;
  const std::uint8_t* base = written_.data();
  const std::uint8_t* x = base + start;
  const std::uint8_t* const last = base + end;
  while (x < last) {
    auto* first = static_cast<const std::uint8_t*>(std::memchr(x, 1, static_cast<std::size_t>(last - x)));
    if (!first) break;
    auto* after = static_cast<const std::uint8_t*>(std::memchr(first, 0, static_cast<std::size_t>(last - first)));
    if (!after) after = last;
    runs.push_back({static_cast<std::uint64_t>(first - base), static_cast<std::uint64_t>(after - first)});
    x = after;
  }
  return runs;
}

std::uint32_t WriteModel::CachedBlocks() const {
  std::uint32_t blocks = 0;
  // Counts the reserved span, not the filled bytes, rounded up: 65537 bytes need two blocks.
  for (const auto& [segment, range] : ranges_) blocks += (range.span + POOL_BLOCK - 1) / POOL_BLOCK;
  return blocks;
}

std::vector<ModelSpan> WriteModel::CachedBytes() const {
  std::vector<ModelSpan> out;
  for (const auto& [segment, range] : ranges_) out.push_back({range.start, range.filled});
  return out;
}

std::string WriteModel::Describe() const {
  std::ostringstream text;
  text << "cached ranges:";
  for (const auto& [segment, range] : ranges_)
    text << " [seg " << segment << " start " << range.start << " filled " << range.filled << " span " << range.span
         << "]";
  return text.str();
}

}  // namespace orvane::test
