#include "description/piece_name.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr std::size_t FIRST_BLOCK_UNITS = 256;
constexpr std::size_t LARGEST_BLOCK_UNITS = 64 * 1024;
}  // namespace

void PieceName::Set(std::u16string_view name) {
  offset_ = 0;
  length_ = static_cast<std::uint32_t>(name.size());
  if (name.empty()) block_.reset();
  else block_ = std::make_shared<const std::u16string>(name);
}

std::u16string& PieceNameBlocks::Open(std::size_t units) {
  if (!block_ || block_->size() + units > block_->capacity()) {
    const std::size_t grown = block_ ? std::min(block_->capacity() * 2, LARGEST_BLOCK_UNITS) : FIRST_BLOCK_UNITS;
    auto fresh = std::make_shared<std::u16string>();
    fresh->reserve(std::max(grown, units));
    block_ = std::move(fresh);
  }
  start_ = block_->size();
  return *block_;
}

PieceName PieceNameBlocks::Take() {
  const std::size_t length = block_->size() - start_;
  if (length == 0) return PieceName();
  return PieceName(block_, start_, length);
}

void PieceNameBlocks::Drop() { block_->resize(start_); }

void PieceNameBlocks::Compact() {
  if (block_) block_->shrink_to_fit();
}

}  // namespace orvane
