// The content map: which piece file backs which byte range of a content.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "description/piece_name.h"

namespace orvane {

// A piece's folder path relative to the h or p folder ("" at the top), shared by the
// pieces of one folder level: a description lists thousands of pieces per folder, and
// each would otherwise carry a copy of the same path. Like a PieceName it either points
// at a path its map keeps or holds a copy of its own; a copy always holds its own.
class PieceFolder {
 public:
  PieceFolder() = default;
  PieceFolder(const std::u16string& path) { Own(path); }
  PieceFolder(const char16_t* path) { Own(path); }
  PieceFolder(const PieceFolder& other) { Own(other.Path()); }
  PieceFolder(PieceFolder&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  PieceFolder& operator=(const PieceFolder& other) {
    if (this != &other) {
      PieceFolder copy(other);
      std::swap(bits_, copy.bits_);
    }
    return *this;
  }
  PieceFolder& operator=(PieceFolder&& other) noexcept {
    PieceFolder taken(std::move(other));
    std::swap(bits_, taken.bits_);
    return *this;
  }
  ~PieceFolder() {
    if (bits_ & OWNED) delete Pointer();
  }
  // A path kept alive and unchanged by whoever keeps the record.
  static PieceFolder Borrowed(const std::u16string* path) {
    PieceFolder folder;
    folder.bits_ = reinterpret_cast<std::uintptr_t>(path);
    return folder;
  }

  const std::u16string& Path() const { return bits_ ? *Pointer() : Empty(); }
  // Readers that take the folder as a string keep working unchanged.
  operator const std::u16string&() const { return Path(); }
  bool empty() const { return !bits_ || Pointer()->empty(); }
  std::size_t size() const { return bits_ ? Pointer()->size() : 0; }

 private:
  // The path's address with its lowest bit (always 0 in the address of a string) set
  // when the folder owns it: one word a record instead of two.
  static constexpr std::uintptr_t OWNED = 1;
  static_assert(alignof(std::u16string) > 1, "the owned bit needs an aligned address");
  const std::u16string* Pointer() const { return reinterpret_cast<const std::u16string*>(bits_ & ~OWNED); }
  static const std::u16string& Empty();
  void Own(const std::u16string& path);
  std::uintptr_t bits_ = 0;  // 0 for ""
};

// A piece's decoded "m" block, which few pieces have: one word in every record, the
// bytes only where there are some. A copy holds a copy of the bytes.
class PieceBlob {
 public:
  PieceBlob() = default;
  explicit PieceBlob(std::string bytes) {
    if (!bytes.empty()) bytes_ = std::make_unique<const std::string>(std::move(bytes));
  }
  PieceBlob(const PieceBlob& other) : PieceBlob(other.Bytes()) {}
  PieceBlob(PieceBlob&&) noexcept = default;
  PieceBlob& operator=(const PieceBlob& other) {
    if (this != &other) *this = PieceBlob(other);
    return *this;
  }
  PieceBlob& operator=(PieceBlob&&) noexcept = default;

  const std::string& Bytes() const { return bytes_ ? *bytes_ : Empty(); }
  bool empty() const { return !bytes_; }
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  friend bool operator==(const PieceBlob& a, const std::string& b) { return a.Bytes() == b; }
  friend bool operator!=(const PieceBlob& a, const std::string& b) { return !(a == b); }

 private:
  static const std::string& Empty();
  std::unique_ptr<const std::string> bytes_;
};

// One piece: the range [start, start + size) of the content, backed by one file.
struct PieceRecord {
  std::uint64_t start = 0;
  std::uint64_t size = 0;  // never 0
  PieceFolder folder;
  PieceName name;          // file name, unescaped
  PieceBlob blob;          // decoded "m" block that passed its check, often empty
  std::uint32_t time = 0;  // seconds since 1970, UTC
  std::uint32_t attributes = 0x20;
  std::uint32_t x = 0;
};

// A range used as a lookup key.
struct PieceRange {
  std::uint64_t start;
  std::uint64_t size;
};

// A before B exactly when A ends at or before B starts; overlapping ranges are
// equivalent, so the map never holds two that overlap. Ranges never pass 2^63, so
// the sums cannot wrap.
struct PieceOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return a.start + a.size <= b.start;
  }
};

// Pieces in ascending start, no two overlapping, with the lookups of an ordered set
// whose keys are ranges (overlapping ranges are equivalent). Kept as a sorted array, so
// a lookup is a binary search over neighbouring memory and a description's pieces,
// which come in order, are added at the end.
class PieceMap {
 public:
  using value_type = PieceRecord;
  using const_iterator = std::vector<PieceRecord>::const_iterator;
  using iterator = const_iterator;  // records are keys: never changed in place

  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  void clear() {
    std::vector<PieceRecord>().swap(records_);
    std::vector<std::uint64_t>().swap(ends_);
    PieceTextStorage().swap(storage_);
    unsorted_ = false;
    overlapping_ = false;
  }

  // The first record not wholly before `key`: the first whose end lies past key's start
  // (ends ascend with the starts, as records never overlap).
  template <class Key>
  const_iterator lower_bound(const Key& key) const {
    return begin() + static_cast<std::ptrdiff_t>(FirstEndAfter(key.start));
  }
  // The index of the first piece end past `value` (size() when none is): a search whose
  // halving takes no branch on the comparison, since random lookups would guess each
  // one wrong half of the time.
  std::size_t FirstEndAfter(std::uint64_t value) const {
    std::size_t length = ends_.size();
    if (length == 0) return 0;
    const std::uint64_t* base = ends_.data();
    // Pieces of one size from offset 0, the common shape, put the answer at value / size:
    // that one is checked first.
    if (const std::uint64_t size = base[0]; size != 0 && value >= size) {
      const std::uint64_t quotient = value / size;
      const std::size_t guess = static_cast<std::size_t>(quotient);
      if (quotient < length && base[guess] > value && base[guess - 1] <= value) return guess;
    }
    while (length > 1) {
      const std::size_t half = length / 2;
      base = base[half - 1] <= value ? base + half : base;
      length -= half;
    }
    return static_cast<std::size_t>(base - ends_.data()) + (*base <= value ? 1 : 0);
  }
  // A record overlapping `key`, or end().
  template <class Key>
  const_iterator find(const Key& key) const {
    const_iterator it = lower_bound(key);
    return it != end() && !PieceOrder()(key, *it) ? it : end();
  }
  const_iterator erase(const_iterator at);
  // Puts `record` before `at`; the caller keeps the order.
  const_iterator emplace_hint(const_iterator at, PieceRecord&& record);

  // Appends without looking at the order; Sort settles it afterwards.
  void Append(PieceRecord&& record);
  // Appends a record of the range [start, start + size) with every other field at its
  // default, to be filled in place. Once a piece while a description is read: the
  // usual case, room reserved in both arrays, cannot fail and is done here.
  PieceRecord& AppendNew(std::uint64_t start, std::uint64_t size) {
    if (records_.size() == records_.capacity() || ends_.size() == ends_.capacity()) return AppendGrowing(start, size);
    NoteAppended(start);
    ends_.push_back(start + size);
    PieceRecord& record = records_.emplace_back();
    record.start = start;
    record.size = size;
    return record;
  }
  // Sorts by start; false when two records overlap (they then stay, in start order).
  bool Sort();
  // Room for `count` records; only a hint, so a failure to get it is ignored.
  void Reserve(std::size_t count);
  // Gives back room that growing left unused.
  void Compact();
  // Keeps the text that borrowed names and folders of its records point into.
  PieceTextStorage& Storage() { return storage_; }

 private:
  // AppendNew when an array has to grow first.
  PieceRecord& AppendGrowing(std::uint64_t start, std::uint64_t size);
  // What an appended record of `start` tells of the order, before it is appended.
  void NoteAppended(std::uint64_t start) {
    if (records_.empty()) return;
    if (start < records_.back().start) {
      unsorted_ = true;
    } else if (start < ends_.back()) {
      overlapping_ = true;
    }
  }

  PieceTextStorage storage_;  // before records_, so it outlives them
  std::vector<PieceRecord> records_;
  // Each record's start + size, searched instead of the records: 8 bytes a record
  // keep a lookup within few cache lines.
  std::vector<std::uint64_t> ends_;
  // What Append saw, so that Sort need not walk records that came in order: a start
  // below the last one, or a start inside the last record's range.
  bool unsorted_ = false;
  bool overlapping_ = false;
};

}  // namespace orvane
