// Handles are table slots, not addresses: bit 31, a 15-bit generation and a 16-bit
// index. Slots never move or go away, so any thread decodes without a lock, and a
// closed or made-up value decodes to nothing instead of crashing.
//
// A call that works on a handle's object holds the handle while it does (`HandleHold`):
// each slot counts the holds on it, and `TakeHandle` first makes the value decode to
// nothing, then waits until the holds taken before are given back. So a close never
// frees an object that another thread's call is still using, and waits for that call
// only, never for calls on other handles.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/slot_chunks.h"
#include "os/sync.h"

namespace orvane {

struct OpenHandle;

constexpr std::uint32_t INVALID_HANDLE_VALUE32 = 0xFFFFFFFFu;

// One table. The process's owner (api/process.h) holds the module's and never destroys
// it, since handles may be decoded until the process ends; a test makes its own.
struct HandleTable {
  static constexpr std::uint32_t INDEX_BITS = 16;
  static constexpr std::uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
  static constexpr std::uint32_t GENERATION_MASK = 0x7FFF;
  // Index 0xFFFF with the last generation would encode as 0xFFFFFFFF.
  static constexpr std::uint32_t LAST_INDEX = INDEX_MASK - 1;
  static constexpr std::uint32_t CHUNK_SLOTS = 256;

  // One cache line each, so that calls on different handles never share the line their
  // holds count on.
  struct alignas(64) Slot {
    std::atomic<OpenHandle*> object{nullptr};
    std::atomic<std::uint32_t> generation{1};
    std::atomic<std::uint32_t> holds{0};  // calls between HoldHandle and ReleaseHandle
    std::uint32_t nextFree = 0;           // the free list, under the table's mutex
  };

  HandleTable() noexcept = default;
  ~HandleTable() = default;  // frees the slots; the objects are their owners' to free
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  static std::uint32_t IndexOf(std::uint32_t handle) { return handle & INDEX_MASK; }
  static std::uint32_t GenerationOf(std::uint32_t handle) { return (handle >> INDEX_BITS) & GENERATION_MASK; }
  Slot* SlotAt(std::uint32_t index) { return slots.At(index); }
  // The slot a value names, or null for a value no open could have returned.
  Slot* SlotOf(std::uint32_t handle) {
    if (handle == INVALID_HANDLE_VALUE32 || (handle & 0x80000000u) == 0) return nullptr;
    if (GenerationOf(handle) == 0 || IndexOf(handle) > LAST_INDEX) return nullptr;
    return SlotAt(IndexOf(handle));
  }

  SlotChunks<Slot, CHUNK_SLOTS, LAST_INDEX + 1> slots;
  Mutex mutex;  // guards the slots' free list and growth, and `open`
  std::uint32_t open = 0;
};

// Gives `object` a handle; INVALID_HANDLE_VALUE32 when the table is full or memory ran out.
std::uint32_t RegisterHandle(HandleTable& table, OpenHandle* object);

// The object of an open handle, held until `ReleaseHandle(handle)`; null (and nothing
// held) for 0, 0x80000000, 0xFFFFFFFF and every value that is not open.
OpenHandle* HoldHandle(HandleTable& table, std::uint32_t handle);
// Gives back a hold that `HoldHandle(handle)` took.
void ReleaseHandle(HandleTable& table, std::uint32_t handle);
// The same hold, with the count it is on in `*holds`: giving it back is one decrement
// there, with nothing decoded again.
OpenHandle* HoldHandle(HandleTable& table, std::uint32_t handle, std::atomic<std::uint32_t>** holds);

// Ends a handle: its value decodes to nothing from the moment this is called. Waits
// until every hold taken on it before has been given back, then returns the object,
// which no other thread can reach any more; null when the value was not open (or
// another close of it came first).
OpenHandle* TakeHandle(HandleTable& table, std::uint32_t handle);

// The object of an open handle without holding it: only for a thread that knows no
// close of it can run meanwhile (tests that look inside a handle); inline, so the
// module holds none.
inline OpenHandle* DecodeHandle(HandleTable& table, std::uint32_t handle) {
  HandleTable::Slot* slot = table.SlotOf(handle);
  if (!slot || slot->generation.load(std::memory_order_acquire) != HandleTable::GenerationOf(handle)) return nullptr;
  return slot->object.load(std::memory_order_acquire);
}

// Number of open handles: a view for tests, inline, so the module holds none.
inline std::uint32_t OpenHandleCount(HandleTable& table) {
  MutexHold guard(table.mutex);
  return table.open;
}

// A hold for the length of a call.
class HandleHold {
 public:
  HandleHold(HandleTable& table, std::uint32_t handle) : object_(HoldHandle(table, handle, &holds_)) {}
  ~HandleHold() {
    // What the call did with the object comes before the close that sees the count drop.
    if (object_) holds_->fetch_sub(1, std::memory_order_release);
  }
  HandleHold(const HandleHold&) = delete;
  HandleHold& operator=(const HandleHold&) = delete;

  OpenHandle* get() const { return object_; }

 private:
  std::atomic<std::uint32_t>* holds_ = nullptr;
  OpenHandle* object_;
};

}  // namespace orvane
