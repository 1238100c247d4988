// Process-wide map from content id to the shared entry, with open counts, the list
// of parked entries (at most 128) and their expiry after 180 seconds.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "description/content_entry.h"
#include "description/content_id.h"

namespace orvane {

constexpr std::uint32_t IDLE_LIST_LIMIT = 128;
constexpr std::uint32_t IDLE_EXPIRY_MS = 180000;

// The content's entry, counting one open. The first open of a content builds it from
// `image` (a host's description, may be null) or the description file that `settings`
// locate, outside the gate.
ContentEntry* AcquireEntry(const Settings& settings, const ContentId& id, std::uint8_t* image);
// Counts one open less; the last one parks the entry (or destroys it when its length is 0).
void ReleaseEntry(const ContentId& id);
// The work of deleting: forget the description of an open or parked content.
void ForgetContent(const ContentId& id);
// Drops parked entries released 180 seconds ago or more.
void ExpireIdle();

// Introspection for tests.
std::uint32_t RegistrySlotCount();
std::uint32_t IdleListCount();
std::int32_t RegistryOpenCount(const ContentId& id);  // -1 without a slot

// Orders ids by the fields of the id as a GUID; equal exactly when all 16 bytes are.
bool ContentIdLess(const ContentId& a, const ContentId& b);

}  // namespace orvane
