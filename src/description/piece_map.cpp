#include "description/piece_map.h"

#include <new>

#include "os/immortal.h"

namespace orvane {

namespace {
struct EmptyFolderTag;
}

const std::u16string& PieceFolder::Empty() { return Immortal<std::u16string, EmptyFolderTag>(); }

void PieceFolder::Set(std::u16string path) {
  if (path.empty()) path_.reset();
  else path_ = std::make_shared<const std::u16string>(std::move(path));
}

PieceMap::const_iterator PieceMap::erase(const_iterator at) {
  ends_.erase(ends_.begin() + (at - begin()));
  return records_.erase(at);
}

PieceMap::const_iterator PieceMap::emplace_hint(const_iterator at, PieceRecord&& record) {
  // The end goes in first; should the record then find no memory, the end goes again.
  const std::size_t index = static_cast<std::size_t>(at - begin());
  ends_.insert(ends_.begin() + index, record.start + record.size);
  try {
    return records_.insert(at, std::move(record));
  } catch (...) {
    ends_.erase(ends_.begin() + index);
    throw;
  }
}

void PieceMap::Append(PieceRecord&& record) {
  ends_.push_back(record.start + record.size);
  try {
    records_.push_back(std::move(record));
  } catch (...) {
    ends_.pop_back();
    throw;
  }
}

bool PieceMap::Sort() {
  auto byStart = [](const PieceRecord& a, const PieceRecord& b) { return a.start < b.start; };
  if (!std::is_sorted(records_.begin(), records_.end(), byStart)) {
    std::sort(records_.begin(), records_.end(), byStart);
    for (std::size_t i = 0; i < records_.size(); ++i) ends_[i] = records_[i].start + records_[i].size;
  }
  // In ascending start a record that overlaps any other overlaps its successor.
  for (std::size_t i = 1; i < records_.size(); ++i)
    if (ends_[i - 1] > records_[i].start) return false;
  return true;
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
