// Acquiring an entry by id (a parked one taken back, else built from its description),
// releasing it to the parked list, forgetting it, and expiring idle parked entries.
#include "registry/content_registry.h"

#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "description/description_header.h"
#include "description/description_loader.h"
#include "os/os.h"
#include "registry/event_gate.h"

namespace orvane {

namespace {

// The unbuildable entry is a member of the registry, handed out to any open whose build ran out of
// memory, so it must never reach delete. Null is accepted, which lets callers pass on what
// TakeParked or an unpublished slot gave them.
void DestroyEntry(ContentRegistry& registry, ContentEntry* entry) {
  if (entry && entry != &registry.unbuildable) delete entry;
}

std::uint32_t ReadU32(const ContentId& id, std::size_t at) {
  std::uint8_t bytes[16];
  std::memcpy(bytes, &id, 16);
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

std::uint32_t ReadU16(const ContentId& id, std::size_t at) {
  std::uint8_t bytes[16];
  std::memcpy(bytes, &id, 16);
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}

bool SameId(const ContentId& a, const ContentId& b) { return std::memcmp(&a, &b, 16) == 0; }

// Under the gate.
ContentEntry* TakeParked(ContentRegistry& registry, const ContentId& id) {
  // Taking the element out of the list hands the entry to the caller, who must publish it or
  // destroy it.
  auto& idle = registry.idle;
  for (auto it = idle.begin(); it != idle.end(); ++it) {
    if (SameId(it->id, id)) {
      ContentEntry* entry = it->entry;
      idle.erase(it);
      return entry;
    }
  }
  return nullptr;
}

// Runs without the gate and never returns null: openers waiting on the slot spin until they see a
// pointer, so a null result would leave them there for good. With an image, the settings and the
// id are not consulted.
ContentEntry* BuildEntry(ContentRegistry& registry, const Settings& settings, const ContentId& id,
                         std::uint8_t* image) {
  std::unique_ptr<ContentEntry> entry;
  try {
    if (image) {
      entry = BuildContentEntryFromImage(image);
    } else {
      std::string header, text;
      OpenFault why;
      if (LoadDescription(settings, id, &header, &text, &why) == 0) {
        entry = BuildContentEntry(text.c_str(), std::move(header));
        // The builder is given only the text, so the path for its fault has to come from the load.
        if (entry && entry->fault.kind != OpenFaultKind::NONE) entry->fault.path = why.path;
      } else {
        // A failed load still yields an entry, one that carries the reason to every open sharing
        // the slot.
        entry = MakeEmptyEntry();
        if (entry) entry->fault = std::move(why);
      }
    }
  } catch (const std::bad_alloc&) {
    entry.reset();
  }
  return entry ? entry.release() : &registry.unbuildable;
}

}  // namespace

ContentRegistry::ContentRegistry() noexcept {
  unbuildable.fault.kind = OpenFaultKind::NO_MEMORY;  // no words: nothing may be allocated here
  unbuildable.fault.code = err::NOT_ENOUGH_MEMORY;
}

ContentRegistry::~ContentRegistry() {
  // An entry is either in a slot or in the parked list, never both, so nothing is destroyed twice.
  for (auto& [id, slot] : slots) DestroyEntry(*this, slot.entry.load());
  for (const IdleElement& parked : idle) DestroyEntry(*this, parked.entry);
}

// Compares little-endian numbers, not raw bytes: leading bytes 00 01 00 00 (256) sort after 01 00
// 00 00 (1), though memcmp says the reverse. Bytes 12 to 15 are compared before 8 to 11. All 16
// bytes take part, so neither id is less only when SameId holds.
bool ContentIdLess(const ContentId& a, const ContentId& b) {
  static const struct {
    std::size_t at;
    bool wide;
  } fields[] = {{0, true}, {4, false}, {6, false}, {12, true}, {8, true}};
  for (const auto& field : fields) {
    std::uint32_t x = field.wide ? ReadU32(a, field.at) : ReadU16(a, field.at);
    std::uint32_t y = field.wide ? ReadU32(b, field.at) : ReadU16(b, field.at);
    if (x != y) return x < y;
  }
  return false;
}

ContentEntry* AcquireEntry(ContentRegistry& registry, const Settings& settings, const ContentId& id,
                           std::uint8_t* image) {
  EventGate& gate = registry.gate;
  gate.Lock();
  std::map<ContentId, RegistrySlot, ContentIdOrder>::iterator it;
  bool isNew;
  try {
    std::tie(it, isNew) = registry.slots.try_emplace(id);
  } catch (const std::bad_alloc&) {
    gate.Unlock();
    return nullptr;  // no slot was made, so this open must not release one
  }
  RegistrySlot& slot = it->second;
  ++slot.openCount;
  if (!isNew) {
    // The gate must be left before the wait, because the builder needs it to publish.
    gate.Unlock();
    // The slot stays while this open counts in it; wait for its builder to publish.
    ContentEntry* entry;
    while ((entry = slot.entry.load(std::memory_order_acquire)) == nullptr) Os().YieldProcessor();
    return entry;
  }
  ContentEntry* parked = TakeParked(registry, id);
  // With nothing parked this stores null, which tells later openers of the id that this one is
  // still building.
  slot.entry.store(parked, std::memory_order_release);
  gate.Unlock();
  if (parked) return parked;

  ContentEntry* built = BuildEntry(registry, settings, id, image);
  GateHold hold(gate);
  // A ForgetContent that came during the build found no entry to mark and left its note in the
  // slot. It is carried over under the same gate hold that publishes, so none slips between. The
  // unbuildable entry is shared by all ids and stays unmarked.
  if (slot.forgotten && built != &registry.unbuildable) built->runtime.forgotten.store(true);
  slot.entry.store(built, std::memory_order_release);
  return built;
}

void ReleaseEntry(ContentRegistry& registry, const ContentId& id) {
  std::vector<ContentEntry*> doomed;  // destroyed once the gate is left
  {
    GateHold hold(registry.gate);
    auto it = registry.slots.find(id);
    if (it == registry.slots.end()) return;
    RegistrySlot& slot = it->second;
    if (--slot.openCount != 0) return;
    ContentEntry* entry = slot.entry.load(std::memory_order_acquire);
    try {
      // Reserved first so that the later additions to this vector need no memory. If parking then
      // throws, the entry is in neither list, and the handler can destroy it once.
      doomed.reserve(IDLE_LIST_LIMIT + 2);
      if (entry && UsableLength(*entry) != 0) {
        ContentEntry* stale = TakeParked(registry, id);
        if (stale && stale != entry) doomed.push_back(stale);
        // Releases are appended at the back, so the front is the entry parked longest.
        while (registry.idle.size() >= IDLE_LIST_LIMIT) {
          doomed.push_back(registry.idle.front().entry);
          registry.idle.pop_front();
        }
        slot.releaseTime = Os().TickCount();
        registry.idle.push_back({id, entry, slot.openCount, slot.releaseTime});
      } else {
        doomed.push_back(entry);
      }
    } catch (const std::bad_alloc&) {
      // Cannot park or defer: destroy under the gate; the next open reads the description again.
      for (ContentEntry* e : doomed) DestroyEntry(registry, e);
      doomed.clear();
      DestroyEntry(registry, entry);
    }
    // Erased in the same gate hold that parked the entry, so the next open makes a new slot and
    // finds it in the list.
    registry.slots.erase(it);
  }
  for (ContentEntry* entry : doomed) DestroyEntry(registry, entry);
}

void ForgetContent(ContentRegistry& registry, const ContentId& id) {
  ContentEntry* doomed = nullptr;
  {
    GateHold hold(registry.gate);
    auto it = registry.slots.find(id);
    if (it != registry.slots.end()) {
      // A build in progress is not waited for: its builder publishes it forgotten.
      ContentEntry* entry = it->second.entry.load(std::memory_order_acquire);
      it->second.forgotten = true;
      // Handles still open keep using the entry, so it is only marked here, not destroyed.
      if (entry && entry != &registry.unbuildable) entry->runtime.forgotten.store(true);
      return;
    }
    doomed = TakeParked(registry, id);
  }
  DestroyEntry(registry, doomed);
}

void ExpireIdle(ContentRegistry& registry) {
  std::vector<ContentEntry*> doomed;
  {
    GateHold hold(registry.gate);
    // Read inside the gate, so an entry parked while this pass waited is not taken for old.
    std::uint32_t now = Os().TickCount();
    auto& idle = registry.idle;
    // The list is in release order, so the first entry still young enough ends the pass. Unsigned
    // subtraction survives a wrap of the tick count: released at 0xFFFFFF00 and checked at 0x100
    // gives 0x200, 512 ms.
    while (!idle.empty() && now - idle.front().releaseTime >= IDLE_EXPIRY_MS) {
      try {
        doomed.push_back(idle.front().entry);
      } catch (const std::bad_alloc&) {
        // Without memory to defer it, the entry is destroyed under the gate, since the pop below
        // would drop the last pointer to it.
        DestroyEntry(registry, idle.front().entry);
      }
      idle.pop_front();
    }
  }
  for (ContentEntry* entry : doomed) DestroyEntry(registry, entry);
}

}  // namespace orvane
