// Storage for the slots of a handle table: made a chunk at a time as they are first
// needed, never moved or freed while the table lives, so a lookup reads a slot without
// the table's lock. Freed slots are reused oldest first, so a slot's reuse is spread out
// and the generations its values carry last.
//
// `Slot` has a `std::uint32_t nextFree`. `Take` and `Give` run under the owner's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace orvane {

template <typename Slot, std::uint32_t CHUNK_SLOTS, std::uint32_t MAX_SLOTS>
class SlotChunks {
 public:
  static constexpr std::uint32_t NO_SLOT = 0xFFFFFFFFu;

  SlotChunks() noexcept = default;
  ~SlotChunks() {
    for (auto& chunk : chunks_) delete chunk.load();
  }
  SlotChunks(const SlotChunks&) = delete;
  SlotChunks& operator=(const SlotChunks&) = delete;

  // Null for an index whose chunk was never made.
  Slot* At(std::uint32_t index) const noexcept {
    Chunk* chunk = chunks_[index / CHUNK_SLOTS].load(std::memory_order_acquire);
    return chunk ? &chunk->slots[index % CHUNK_SLOTS] : nullptr;
  }

  // A free slot's index, or NO_SLOT when all MAX_SLOTS are in use or memory ran out.
  std::uint32_t Take() noexcept {
    if (firstFree_ != NO_SLOT) {
      const std::uint32_t index = firstFree_;
      firstFree_ = At(index)->nextFree;
      if (firstFree_ == NO_SLOT) lastFree_ = NO_SLOT;
      return index;
    }
    if (used_ >= MAX_SLOTS) return NO_SLOT;
    std::atomic<Chunk*>& chunk = chunks_[used_ / CHUNK_SLOTS];
    if (!chunk.load(std::memory_order_relaxed)) {
      Chunk* made = new (std::nothrow) Chunk();
      if (!made) return NO_SLOT;
      chunk.store(made, std::memory_order_release);
    }
    return used_++;
  }

  // `index` is free again, after every slot freed before it.
  void Give(std::uint32_t index) noexcept {
    if (lastFree_ == NO_SLOT)
      firstFree_ = index;
    else
      At(lastFree_)->nextFree = index;
    lastFree_ = index;
    At(index)->nextFree = NO_SLOT;
  }

 private:
  struct Chunk {
    Slot slots[CHUNK_SLOTS];
  };
  static constexpr std::uint32_t CHUNKS = (MAX_SLOTS + CHUNK_SLOTS - 1) / CHUNK_SLOTS;

  std::atomic<Chunk*> chunks_[CHUNKS] = {};
  std::uint32_t firstFree_ = NO_SLOT;
  std::uint32_t lastFree_ = NO_SLOT;
  std::uint32_t used_ = 0;  // slots made so far
};

}  // namespace orvane
