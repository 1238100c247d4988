// A piece's file name. The names of one description are kept side by side in a few
// shared blocks, so a piece costs no allocation of its own for its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class PieceName {
 public:
  PieceName() = default;
  PieceName(std::u16string_view name) { Set(name); }
  PieceName(const std::u16string& name) { Set(name); }
  PieceName(const char16_t* name) { Set(name); }
  // `length` units from `offset` of `block`, which the caller no longer changes below
  // offset + length.
  PieceName(std::shared_ptr<const std::u16string> block, std::size_t offset, std::size_t length)
      : block_(std::move(block)), offset_(static_cast<std::uint32_t>(offset)),
        length_(static_cast<std::uint32_t>(length)) {}

  std::u16string_view View() const {
    return block_ ? std::u16string_view(block_->data() + offset_, length_) : std::u16string_view();
  }
  operator std::u16string_view() const { return View(); }
  std::u16string Copy() const { return std::u16string(View()); }
  const char16_t* data() const { return View().data(); }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }

  friend bool operator==(const PieceName& a, const PieceName& b) { return a.View() == b.View(); }
  friend bool operator==(const PieceName& a, std::u16string_view b) { return a.View() == b; }
  friend bool operator==(const PieceName& a, const std::u16string& b) { return a.View() == b; }
  friend bool operator==(const PieceName& a, const char16_t* b) { return a.View() == b; }
  template <class T>
  friend bool operator!=(const PieceName& a, const T& b) { return !(a == b); }

 private:
  void Set(std::u16string_view name);
  std::shared_ptr<const std::u16string> block_;  // null for ""
  std::uint32_t offset_ = 0;
  std::uint32_t length_ = 0;
};

// Builds the blocks that the names of one description share. A name is reached
// through its block, never by a kept pointer, so a block may still be resized. Blocks
// grow from small, so a short description keeps little.
class PieceNameBlocks {
 public:
  // Where the next name goes; it may use up to `units` units. The name is written with
  // the string's own appends and then kept with Take or given back with Drop.
  std::u16string& Open(std::size_t units);
  PieceName Take();
  void Drop();
  // Gives back the room of the last block that was not used.
  void Compact();

 private:
  std::shared_ptr<std::u16string> block_;
  std::size_t start_ = 0;  // where the open name begins
};

}  // namespace orvane
