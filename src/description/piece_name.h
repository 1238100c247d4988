// A piece's file name. The names of one description are kept side by side in a few
// blocks that its content map owns, so a piece costs no allocation and no shared count
// of its own for its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Either points into storage that the owner of its record keeps alive and unchanged
// (names made by the parser, inside a content map) or holds a copy of its own. A copy
// of a name always holds its own text, so a record copied out of a map outlives it.
class PieceName {
 public:
  PieceName() = default;
  PieceName(std::u16string_view name) { Own(name); }
  PieceName(const std::u16string& name) { Own(name); }
  PieceName(const char16_t* name) { Own(name); }
  PieceName(const PieceName& other) { Own(other.View()); }
  PieceName(PieceName&& other) noexcept : data_(other.data_), length_(other.length_), owned_(other.owned_) {
    other.Forget();
  }
  PieceName& operator=(const PieceName& other) {
    if (this != &other) {
      PieceName copy(other);
      Swap(copy);
    }
    return *this;
  }
  PieceName& operator=(PieceName&& other) noexcept {
    PieceName taken(std::move(other));
    Swap(taken);
    return *this;
  }
  ~PieceName() {
    if (owned_) delete[] data_;
  }
  // `length` units at `data`, kept alive and unchanged by whoever keeps the record.
  static PieceName Borrowed(const char16_t* data, std::size_t length) {
    PieceName name;
    name.data_ = length ? data : nullptr;
    name.length_ = static_cast<std::uint32_t>(length);
    return name;
  }

  std::u16string_view View() const { return std::u16string_view(data_, length_); }
  operator std::u16string_view() const { return View(); }
  std::u16string Copy() const { return std::u16string(View()); }
  const char16_t* data() const { return data_; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }

  friend bool operator==(const PieceName& a, const PieceName& b) { return a.View() == b.View(); }
  friend bool operator==(const PieceName& a, std::u16string_view b) { return a.View() == b; }
  friend bool operator==(const PieceName& a, const std::u16string& b) { return a.View() == b; }
  friend bool operator==(const PieceName& a, const char16_t* b) { return a.View() == b; }
  template <class T>
  friend bool operator!=(const PieceName& a, const T& b) {
    return !(a == b);
  }

 private:
  void Own(std::u16string_view name);
  void Forget() {
    data_ = nullptr;
    length_ = 0;
    owned_ = false;
  }
  void Swap(PieceName& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(owned_, other.owned_);
  }
  const char16_t* data_ = nullptr;  // null for ""
  std::uint32_t length_ = 0;
  bool owned_ = false;
};

// What borrowed names and folders point into (name blocks, folder paths); a content
// map keeps it for as long as its records.
using PieceTextStorage = std::vector<std::shared_ptr<const void>>;

// Builds the blocks that the names of one description share. A block never moves, so
// what a kept name points at stays in place. Blocks grow from small, so a short
// description keeps little.
class PieceNameBlocks {
 public:
  // Room for a name of up to `units` units, to be written there and then kept with
  // Keep (or left, and the room is offered again). Asked once a piece: the usual case,
  // room left in the block, is answered here.
  char16_t* Room(std::size_t units) {
    if (block_ != nullptr && capacity_ - used_ >= units) return block_ + used_;
    return NewBlock(units);
  }
  // The name of `length` units (at most those asked for) written at the last Room.
  PieceName Keep(std::size_t length) {
    PieceName name = PieceName::Borrowed(block_ + used_, length);
    used_ += length;
    return name;
  }
  // Hands every block made so far to whoever keeps the names taken from them.
  void MoveBlocksTo(PieceTextStorage& storage);

 private:
  // Starts a block with room for `units` at least and gives that room.
  char16_t* NewBlock(std::size_t units);

  char16_t* block_ = nullptr;  // the block names go to now, owned by blocks_
  std::size_t capacity_ = 0;   // its units
  std::size_t used_ = 0;       // units of it that kept names use
  PieceTextStorage blocks_;
};

}  // namespace orvane
