#include "api/handle_table.h"

#include <atomic>
#include <new>

#include "os/immortal.h"
#include "os/os.h"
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
// A close waiting for calls in progress yields this often before it sleeps between looks.
constexpr unsigned YIELDS_BEFORE_SLEEP = 64;

// One cache line each, so that calls on different handles never share the line their
// holds count on.
struct alignas(64) Slot {
  std::atomic<OpenHandle*> object{nullptr};
  std::atomic<std::uint32_t> generation{1};
  std::atomic<std::uint32_t> holds{0};  // calls between HoldHandle and ReleaseHandle
  std::uint32_t nextFree = NO_SLOT;     // the free list, under the table's mutex
};

struct Chunk {
  Slot slots[CHUNK_SLOTS];
};

struct Table {
  std::atomic<Chunk*> chunks[CHUNKS] = {};
  Mutex mutex;  // guards the free list and growth
  // Oldest freed first, so a slot's reuse is spread out and its generation lasts.
  std::uint32_t firstFree = NO_SLOT;
  std::uint32_t lastFree = NO_SLOT;
  std::uint32_t used = 0;  // slots made so far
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

std::uint32_t IndexOf(std::uint32_t handle) { return handle & INDEX_MASK; }
std::uint32_t GenerationOf(std::uint32_t handle) { return (handle >> INDEX_BITS) & GENERATION_MASK; }

// The slot a value names, or null for a value no open could have returned.
Slot* SlotOf(std::uint32_t handle) {
  if (handle == INVALID_HANDLE_VALUE32 || (handle & 0x80000000u) == 0) return nullptr;
  if (GenerationOf(handle) == 0 || IndexOf(handle) > LAST_INDEX) return nullptr;
  return SlotAt(TheTable(), IndexOf(handle));
}

}  // namespace

std::uint32_t RegisterHandle(OpenHandle* object) {
  Table& table = TheTable();
  MutexHold guard(table.mutex);
  std::uint32_t index;
  if (table.firstFree != NO_SLOT) {
    index = table.firstFree;
    table.firstFree = SlotAt(table, index)->nextFree;
    if (table.firstFree == NO_SLOT) table.lastFree = NO_SLOT;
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

OpenHandle* HoldHandle(std::uint32_t handle, std::atomic<std::uint32_t>** holds) {
  Slot* slot = SlotOf(handle);
  if (!slot || slot->generation.load(std::memory_order_relaxed) != GenerationOf(handle)) return nullptr;
  // Counted first, then checked: a close moves the generation first and then reads the
  // count, so either it sees this hold and waits, or this call sees the new generation.
  slot->holds.fetch_add(1, std::memory_order_seq_cst);
  if (slot->generation.load(std::memory_order_seq_cst) == GenerationOf(handle)) {
    if (OpenHandle* object = slot->object.load(std::memory_order_acquire)) {
      *holds = &slot->holds;
      return object;
    }
  }
  slot->holds.fetch_sub(1, std::memory_order_release);
  return nullptr;
}

OpenHandle* HoldHandle(std::uint32_t handle) {
  std::atomic<std::uint32_t>* holds = nullptr;
  return HoldHandle(handle, &holds);
}

void ReleaseHandle(std::uint32_t handle) {
  // What the call did with the object comes before the close that sees the count drop.
  SlotAt(TheTable(), IndexOf(handle))->holds.fetch_sub(1, std::memory_order_release);
}

OpenHandle* TakeHandle(std::uint32_t handle) {
  Slot* slot = SlotOf(handle);
  if (!slot) return nullptr;
  Table& table = TheTable();
  OpenHandle* object;
  {
    MutexHold guard(table.mutex);
    std::uint32_t generation = slot->generation.load(std::memory_order_relaxed);
    object = slot->object.load(std::memory_order_relaxed);
    if (generation != GenerationOf(handle) || !object) return nullptr;
    std::uint32_t next = (generation & GENERATION_MASK) == GENERATION_MASK ? 1 : generation + 1;
    // The generation moves first, so a decode racing with the close sees no object.
    slot->generation.store(next, std::memory_order_seq_cst);
    slot->object.store(nullptr, std::memory_order_release);
  }
  // Only calls on this handle are waited for; the table stays free for the opens and
  // closes of others meanwhile.
  for (unsigned looks = 0; slot->holds.load(std::memory_order_seq_cst) != 0; ++looks) {
    if (looks < YIELDS_BEFORE_SLEEP)
      Os().YieldProcessor();
    else
      Os().Sleep(1);
  }
  MutexHold guard(table.mutex);
  const std::uint32_t index = IndexOf(handle);
  if (table.lastFree == NO_SLOT)
    table.firstFree = index;
  else
    SlotAt(table, table.lastFree)->nextFree = index;
  table.lastFree = index;
  slot->nextFree = NO_SLOT;
  --table.open;
  return object;
}

OpenHandle* DecodeHandle(std::uint32_t handle) {
  Slot* slot = SlotOf(handle);
  if (!slot || slot->generation.load(std::memory_order_acquire) != GenerationOf(handle)) return nullptr;
  return slot->object.load(std::memory_order_acquire);
}

std::uint32_t OpenHandleCount() {
  Table& table = TheTable();
  MutexHold guard(table.mutex);
  return table.open;
}

}  // namespace orvane
