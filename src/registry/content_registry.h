// The map from content id to the shared entry, with open counts, the list of parked
// entries (at most 128) and their expiry after 180 seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>

#include "config/settings.h"
#include "description/content_entry.h"
#include "description/content_id.h"
#include "registry/event_gate.h"

namespace orvane {

constexpr std::uint32_t IDLE_LIST_LIMIT = 128;
constexpr std::uint32_t IDLE_EXPIRY_MS = 180000;

// Orders ids by the fields of the id as a GUID; equal exactly when all 16 bytes are.
bool ContentIdLess(const ContentId& a, const ContentId& b);

struct ContentIdOrder {
  bool operator()(const ContentId& a, const ContentId& b) const { return ContentIdLess(a, b); }
};

struct RegistrySlot {
  std::atomic<ContentEntry*> entry{nullptr};
  std::int32_t openCount = 0;
  std::uint32_t releaseTime = 0;
  bool forgotten = false;  // forgotten while being built: published forgotten
};

struct IdleElement {
  ContentId id;
  ContentEntry* entry;
  std::int32_t openCount;
  std::uint32_t releaseTime;
};

// One registry. The process's owner (api/process.h) holds the module's and never
// destroys it, since the completion thread may expire entries until the process ends;
// a test makes its own, which destroys the entries it still holds.
struct ContentRegistry {
  ContentRegistry() noexcept;
  ~ContentRegistry();
  ContentRegistry(const ContentRegistry&) = delete;
  ContentRegistry& operator=(const ContentRegistry&) = delete;

  EventGate gate;  // over the map and the list
  std::map<ContentId, RegistrySlot, ContentIdOrder> slots;
  std::list<IdleElement> idle;
  // Published when an entry cannot even be built for lack of memory, so that waiting
  // opens are released and fail.
  ContentEntry unbuildable;
};

// The content's entry, counting one open. The first open of a content builds it from
// `image` (a host's description, may be null) or the description file that `settings`
// locate, outside the gate.
ContentEntry* AcquireEntry(ContentRegistry& registry, const Settings& settings, const ContentId& id,
                           std::uint8_t* image);
// Counts one open less; the last one parks the entry (or destroys it when it is unusable or forgotten).
void ReleaseEntry(ContentRegistry& registry, const ContentId& id);
// The work of deleting: forget the description of an open or parked content.
void ForgetContent(ContentRegistry& registry, const ContentId& id);
// Drops parked entries released 180 seconds ago or more.
void ExpireIdle(ContentRegistry& registry);

// Views for tests; inline, so the module holds none of them.
inline std::uint32_t RegistrySlotCount(ContentRegistry& registry) {
  GateHold hold(registry.gate);
  return static_cast<std::uint32_t>(registry.slots.size());
}
inline std::uint32_t IdleListCount(ContentRegistry& registry) {
  GateHold hold(registry.gate);
  return static_cast<std::uint32_t>(registry.idle.size());
}
inline std::int32_t RegistryOpenCount(ContentRegistry& registry, const ContentId& id) {  // -1 without a slot
  GateHold hold(registry.gate);
  auto it = registry.slots.find(id);
  return it == registry.slots.end() ? -1 : it->second.openCount;
}

}  // namespace orvane
