// Registering, holding and taking handle slots: a close bumps the slot's generation,
// then waits for the holds already taken on that handle to be given back.
#include "api/handle_table.h"

#include <atomic>
#include <new>

#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

constexpr std::uint32_t INDEX_BITS = HandleTable::INDEX_BITS;
constexpr std::uint32_t GENERATION_MASK = HandleTable::GENERATION_MASK;
// A close waiting for calls in progress yields this often before it sleeps between looks.
constexpr unsigned YIELDS_BEFORE_SLEEP = 64;

using Slot = HandleTable::Slot;
using Table = HandleTable;

Slot* SlotAt(Table& table, std::uint32_t index) { return table.SlotAt(index); }
Slot* SlotOf(Table& table, std::uint32_t handle) { return table.SlotOf(handle); }
std::uint32_t IndexOf(std::uint32_t handle) { return HandleTable::IndexOf(handle); }
std::uint32_t GenerationOf(std::uint32_t handle) { return HandleTable::GenerationOf(handle); }

}  // namespace

std::uint32_t RegisterHandle(HandleTable& table, OpenHandle* object) {
  MutexHold guard(table.mutex);
  const std::uint32_t index = table.slots.Take();
  if (index == table.slots.NO_SLOT) return INVALID_HANDLE_VALUE32;
  Slot* slot = SlotAt(table, index);
  std::uint32_t generation = slot->generation.load(std::memory_order_relaxed);
  slot->object.store(object, std::memory_order_release);
  ++table.open;
  return 0x80000000u | (generation << INDEX_BITS) | index;
}

OpenHandle* HoldHandle(HandleTable& table, std::uint32_t handle, std::atomic<std::uint32_t>** holds) {
  Slot* slot = SlotOf(table, handle);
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

OpenHandle* HoldHandle(HandleTable& table, std::uint32_t handle) {
  std::atomic<std::uint32_t>* holds = nullptr;
  return HoldHandle(table, handle, &holds);
}

void ReleaseHandle(HandleTable& table, std::uint32_t handle) {
  // What the call did with the object comes before the close that sees the count drop.
  SlotAt(table, IndexOf(handle))->holds.fetch_sub(1, std::memory_order_release);
}

OpenHandle* TakeHandle(HandleTable& table, std::uint32_t handle) {
  Slot* slot = SlotOf(table, handle);
  if (!slot) return nullptr;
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
  table.slots.Give(IndexOf(handle));
  --table.open;
  return object;
}

}  // namespace orvane
