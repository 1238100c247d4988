// The content map's storage: records and their ends side by side, appended, sorted
// once with overlaps noted, and compacted after the parse.
#include "description/piece_map.h"

#include <new>

#include "os/immortal.h"

namespace orvane {

namespace {
struct EmptyFolderTag;
struct EmptyBlobTag;
}  // namespace

const std::u16string& PieceFolder::Empty() { return Immortal<std::u16string, EmptyFolderTag>(); }

void PieceFolder::Own(const std::u16string& path) {
  if (path.empty()) return;
  bits_ = reinterpret_cast<std::uintptr_t>(new std::u16string(path)) | OWNED;
}

const std::string& PieceBlob::Empty() { return Immortal<std::string, EmptyBlobTag>(); }

PieceMap::const_iterator PieceMap::erase(const_iterator at) {
  unsorted_ = true;  // the next Sort looks at every record again
  ends_.erase(ends_.begin() + (at - begin()));
  return records_.erase(at);
}

PieceMap::const_iterator PieceMap::emplace_hint(const_iterator at, PieceRecord&& record) {
  // The end goes in first; should the record then find no memory, the end goes again.
  const std::size_t index = static_cast<std::size_t>(at - begin());
  unsorted_ = true;
  ends_.insert(ends_.begin() + index, record.start + record.size);
  try {
    return records_.insert(at, std::move(record));
  } catch (...) {
    ends_.erase(ends_.begin() + index);
    throw;
  }
}

void PieceMap::Append(PieceRecord&& record) {
  const std::uint64_t start = record.start;
  const std::uint64_t size = record.size;
  AppendNew(start, size) = std::move(record);
}

PieceRecord& PieceMap::AppendGrowing(std::uint64_t start, std::uint64_t size) {
  // Both arrays grow before either takes the record, so a failure leaves the map as it was.
  if (ends_.size() == ends_.capacity()) ends_.reserve(ends_.size() + ends_.size() / 2 + 16);
  if (records_.size() == records_.capacity()) records_.reserve(records_.size() + records_.size() / 2 + 16);
  return AppendNew(start, size);
}

bool PieceMap::Sort() {
  if (!unsorted_) return !overlapping_;
  auto byStart = [](const PieceRecord& a, const PieceRecord& b) { return a.start < b.start; };
  if (!std::is_sorted(records_.begin(), records_.end(), byStart)) {
    std::sort(records_.begin(), records_.end(), byStart);
    for (std::size_t i = 0; i < records_.size(); ++i) ends_[i] = records_[i].start + records_[i].size;
  }
  // In ascending start a record that overlaps any other overlaps its successor.
  unsorted_ = false;
  overlapping_ = false;
  for (std::size_t i = 1; i < records_.size(); ++i)
    if (ends_[i - 1] > records_[i].start) overlapping_ = true;
  return !overlapping_;
}

void PieceMap::Reserve(std::size_t count) {
  try {
    records_.reserve(count);
    ends_.reserve(count);
  } catch (const std::bad_alloc&) {
  }
}

void PieceMap::Compact() {
  if (records_.capacity() - records_.size() > records_.size() / 4) {
    records_.shrink_to_fit();
    ends_.shrink_to_fit();
  }
}

}  // namespace orvane
