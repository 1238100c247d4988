// The object table: adding, looking up with a counted use, and removing, each slot's
// generation and open bit and uses in one atomic word.
#include "os/posix/objects.h"

#include <atomic>
#include <cstdint>

#include "os/immortal.h"
#include "os/slot_chunks.h"
#include "os/sync.h"

namespace orvane::posix {

// A slot's state is one word, so that a lookup checks the handle and counts its use in
// one step: the generation in the high half, then whether the handle is open, then the
// uses. The object reference is written only while the slot is closed and unused.
struct alignas(64) ObjectSlot {
  std::atomic<std::uint64_t> state{std::uint64_t(1) << 32};
  std::shared_ptr<Object> owner;
  // Under the table's mutex: the slot's place and the free list.
  std::uint32_t index = 0;
  std::uint32_t nextFree = 0;
};

namespace {

// Values are multiples of 4, as the system's own handles are, so 0 and ~0 name nothing.
constexpr unsigned LOW_BITS = 2;
constexpr unsigned INDEX_BITS = 20;
constexpr std::uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr unsigned VALUE_BITS = sizeof(OsHandle) * 8;
constexpr unsigned GENERATION_BITS = VALUE_BITS - INDEX_BITS - LOW_BITS < 32 ? VALUE_BITS - INDEX_BITS - LOW_BITS : 32;
constexpr std::uint64_t GENERATION_MASK = (std::uint64_t(1) << GENERATION_BITS) - 1;
constexpr std::uint64_t OPEN = std::uint64_t(1) << 31;
constexpr std::uint64_t USES = OPEN - 1;
constexpr std::uint32_t CHUNK_SLOTS = 1024;

struct Table {
  SlotChunks<ObjectSlot, CHUNK_SLOTS, INDEX_MASK + 1> slots;
  Mutex mutex;  // guards the slots' free list and growth
};

// Never destroyed: threads of the module may still close handles while the process exits.
Table& TheTable() { return Immortal<Table>(); }

std::uint64_t GenerationOf(std::uint64_t state) { return state >> 32; }
std::uint64_t NextGeneration(std::uint64_t generation) { return generation == GENERATION_MASK ? 1 : generation + 1; }

// The slot a value names and the generation it names there; null for a value no
// AddObject could have returned.
ObjectSlot* SlotOf(OsHandle handle, std::uint64_t* generation) {
  if (handle & ((OsHandle(1) << LOW_BITS) - 1)) return nullptr;
  *generation = std::uint64_t(handle) >> (LOW_BITS + INDEX_BITS);
  if (*generation == 0 || *generation > GENERATION_MASK) return nullptr;
  return TheTable().slots.At(static_cast<std::uint32_t>(handle >> LOW_BITS) & INDEX_MASK);
}

OsHandle ValueOf(std::uint64_t generation, std::uint32_t index) {
  return (OsHandle(generation) << (LOW_BITS + INDEX_BITS)) | (OsHandle(index) << LOW_BITS);
}

// The last use of a closed handle's slot is gone: the object loses the table's
// reference (and dies unless a write in flight shares it), and the slot is free again
// under its next generation.
void Retire(ObjectSlot* slot, std::uint64_t generation) noexcept {
  std::shared_ptr<Object> owner = std::move(slot->owner);
  slot->state.store(NextGeneration(generation) << 32, std::memory_order_relaxed);
  owner.reset();
  Table& table = TheTable();
  MutexHold hold(table.mutex);
  table.slots.Give(slot->index);
}

}  // namespace

void ReleaseObjectSlot(ObjectSlot* slot) noexcept {
  // What the call did with the object comes before whoever retires the slot.
  const std::uint64_t after = slot->state.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if ((after & (OPEN | USES)) == 0) Retire(slot, GenerationOf(after));
}

const std::shared_ptr<Object>& SlotOwner(const ObjectSlot* slot) noexcept { return slot->owner; }

std::uint32_t AddObject(std::shared_ptr<Object> object, OsHandle* handle) {
  *handle = OS_INVALID_HANDLE;
  if (!object) return err::NOT_ENOUGH_MEMORY;
  Table& table = TheTable();
  MutexHold hold(table.mutex);
  const std::uint32_t index = table.slots.Take();
  if (index == table.slots.NO_SLOT) return err::NOT_ENOUGH_MEMORY;
  ObjectSlot* slot = table.slots.At(index);
  slot->index = index;
  const std::uint64_t generation = GenerationOf(slot->state.load(std::memory_order_relaxed));
  slot->owner = std::move(object);
  // The reference is in place before a lookup can see the slot open.
  slot->state.store((generation << 32) | OPEN, std::memory_order_release);
  *handle = ValueOf(generation, index);
  return 0;
}

Object* UseObject(OsHandle handle, ObjectSlot** used) noexcept {
  std::uint64_t generation = 0;
  ObjectSlot* slot = SlotOf(handle, &generation);
  if (!slot) return nullptr;
  std::uint64_t state = slot->state.load(std::memory_order_relaxed);
  do {
    if (GenerationOf(state) != generation || !(state & OPEN)) return nullptr;
  } while (!slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed));
  *used = slot;
  return slot->owner.get();
}

std::uint32_t RemoveObject(OsHandle handle, const ObjectKind* only) {
  // The closer's own use keeps the object alive through Closing().
  Ref<Object> object = FindObject(handle);
  if (!object || (only && object->kind() != *only)) return err::INVALID_HANDLE;
  std::atomic<std::uint64_t>& state = object.slot()->state;
  std::uint64_t seen = state.load(std::memory_order_relaxed);
  do {
    if (!(seen & OPEN)) return err::INVALID_HANDLE;  // another close came first
  } while (!state.compare_exchange_weak(seen, seen & ~OPEN, std::memory_order_acq_rel, std::memory_order_relaxed));
  object->Closing();
  return 0;
}

}  // namespace orvane::posix
