// Copying piece names into the map's shared blocks, and handing the blocks to the
// content map.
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

char16_t* PieceNameBlocks::NewBlock(std::size_t units) {
  const std::size_t grown = block_ ? std::min(capacity_ * 2, LARGEST_BLOCK_UNITS) : FIRST_BLOCK_UNITS;
  // A first request for 300 units exceeds 256 and gets 300; the next block then has at least 600.
  const std::size_t size = std::max(grown, units);
  // Not zeroed: every unit a name uses is written before it is kept.
  std::shared_ptr<char16_t> fresh(new char16_t[size], std::default_delete<char16_t[]>());
  blocks_.push_back(fresh);
  block_ = fresh.get();
  capacity_ = size;
  used_ = 0;
  return block_;
}

void PieceNameBlocks::MoveBlocksTo(PieceTextStorage& storage) {
  storage.reserve(storage.size() + blocks_.size());
  for (auto& block : blocks_) storage.push_back(std::move(block));
  blocks_.clear();
  // Without a current block the next Room starts a new one, so nothing more is written into blocks
  // handed over.
  block_ = nullptr;
  capacity_ = 0;
  used_ = 0;
}

}  // namespace orvane
