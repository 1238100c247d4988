#include "description/piece_name.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {
constexpr std::size_t FIRST_BLOCK_UNITS = 256;
constexpr std::size_t LARGEST_BLOCK_UNITS = 64 * 1024;
}  // namespace

void PieceName::Own(std::u16string_view name) {
  if (name.empty()) return;
  char16_t* copy = new char16_t[name.size()];
  std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
  data_ = copy;
  length_ = static_cast<std::uint32_t>(name.size());
  owned_ = true;
}

std::u16string& PieceNameBlocks::Open(std::size_t units) {
  if (block_ == nullptr || block_->size() + units > block_->capacity()) {
    const std::size_t grown = block_ ? std::min(block_->capacity() * 2, LARGEST_BLOCK_UNITS) : FIRST_BLOCK_UNITS;
    auto fresh = std::make_unique<std::u16string>();
    fresh->reserve(std::max(grown, units));
    std::u16string* raw = fresh.get();
    blocks_.push_back(std::move(fresh));
    block_ = raw;
  }
  start_ = block_->size();
  return *block_;
}

PieceName PieceNameBlocks::Take() {
  return PieceName::Borrowed(block_->data() + start_, block_->size() - start_);
}

void PieceNameBlocks::Drop() { block_->resize(start_); }

void PieceNameBlocks::MoveBlocksTo(PieceTextStorage& storage) {
  storage.reserve(storage.size() + blocks_.size());
  for (auto& block : blocks_) storage.push_back(std::move(block));
  blocks_.clear();
  block_ = nullptr;
  start_ = 0;
}

}  // namespace orvane
