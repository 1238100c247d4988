#include "api/handle_table.h"

#include <atomic>
#include <new>

#include "os/immortal.h"
#include "os/sync.h"

namespace orvane {

namespace {

constexpr std::uint32_t INDEX_BITS = 16;
constexpr std::uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr std::uint32_t GENERATION_MASK = 0x7FFF;
constexpr std::uint32_t CHUNK_SLOTS = 256;
constexpr std::uint32_t CHUNKS = (INDEX_MASK + 1) / CHUNK_SLOTS;
// Index 0xFFFF with the last generation would encode as 0xFFFFFFFF.
constexpr std::uint32_t LAST_INDEX = INDEX_MASK - 1;

constexpr std::uint32_t NO_SLOT = 0xFFFFFFFFu;

struct Slot {
  std::atomic<OpenHandle*> object{nullptr};
  std::atomic<std::uint32_t> generation{1};
  std::uint32_t nextFree = NO_SLOT;  // under the table's mutex: the slot freed after this one
};

struct Chunk {
  Slot slots[CHUNK_SLOTS];
};

struct Table {
  std::atomic<Chunk*> chunks[CHUNKS] = {};
  Mutex mutex;  // guards the free list and growth
  // Freed slots linked through the slots themselves, oldest first, so a slot's reuse is
  // spread out and freeing one takes no memory.
  std::uint32_t firstFree = NO_SLOT;
  std::uint32_t lastFree = NO_SLOT;
  std::uint32_t used = 0;            // slots made so far
  std::uint32_t open = 0;
};

Table& TheTable() {
  // Never destroyed: handles may be decoded until the process ends.
  return Immortal<Table>();
}

Slot* SlotAt(Table& table, std::uint32_t index) {
  Chunk* chunk = table.chunks[index / CHUNK_SLOTS].load(std::memory_order_acquire);
  return chunk ? &chunk->slots[index % CHUNK_SLOTS] : nullptr;
}

}  // namespace

std::uint32_t RegisterHandle(OpenHandle* object) {
  Table& table = TheTable();
  MutexHold guard(table.mutex);
  std::uint32_t index;
  if (table.firstFree != NO_SLOT) {
    index = table.firstFree;
    Slot* reused = SlotAt(table, index);
    table.firstFree = reused->nextFree;
    if (table.firstFree == NO_SLOT) table.lastFree = NO_SLOT;
    reused->nextFree = NO_SLOT;
  } else {
    if (table.used > LAST_INDEX) return INVALID_HANDLE_VALUE32;
    index = table.used;
    std::atomic<Chunk*>& chunk = table.chunks[index / CHUNK_SLOTS];
    if (!chunk.load(std::memory_order_relaxed)) {
      Chunk* made = new (std::nothrow) Chunk();
      if (!made) return INVALID_HANDLE_VALUE32;
      chunk.store(made, std::memory_order_release);
    }
    ++table.used;
  }
  Slot* slot = SlotAt(table, index);
  std::uint32_t generation = slot->generation.load(std::memory_order_relaxed);
  slot->object.store(object, std::memory_order_release);
  ++table.open;
  return 0x80000000u | (generation << INDEX_BITS) | index;
}

OpenHandle* DecodeHandle(std::uint32_t handle) {
  if (handle == INVALID_HANDLE_VALUE32 || (handle & 0x80000000u) == 0) return nullptr;
  std::uint32_t index = handle & INDEX_MASK;
  std::uint32_t generation = (handle >> INDEX_BITS) & GENERATION_MASK;
  if (generation == 0 || index > LAST_INDEX) return nullptr;
  Slot* slot = SlotAt(TheTable(), index);
  if (!slot || slot->generation.load(std::memory_order_acquire) != generation) return nullptr;
  return slot->object.load(std::memory_order_acquire);
}

void UnregisterHandle(std::uint32_t handle) {
  if (!DecodeHandle(handle)) return;
  Table& table = TheTable();
  MutexHold guard(table.mutex);
  std::uint32_t index = handle & INDEX_MASK;
  Slot* slot = SlotAt(table, index);
  std::uint32_t generation = slot->generation.load(std::memory_order_relaxed);
  std::uint32_t next = (generation & GENERATION_MASK) == GENERATION_MASK ? 1 : generation + 1;
  // The generation moves first, so a decode racing with the close sees no object.
  slot->generation.store(next, std::memory_order_release);
  slot->object.store(nullptr, std::memory_order_release);
  if (table.lastFree == NO_SLOT) table.firstFree = index;
  else SlotAt(table, table.lastFree)->nextFree = index;
  table.lastFree = index;
  --table.open;
}

std::uint32_t OpenHandleCount() {
  Table& table = TheTable();
  MutexHold guard(table.mutex);
  return table.open;
}

}  // namespace orvane
