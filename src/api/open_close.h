// The per-handle half of opening and closing.
#pragma once

#include <cstdint>

#include "api/open_handle.h"
#include "api/process.h"

namespace orvane {

// Fills a fresh handle: start-up, the shared entry, the volume probe, the lock and
// event, the one-file probe. Whether the open succeeded is decided by the caller.
void OpenSteps(Process& process, OpenHandle& handle, const ContentId& id, std::uint32_t flags, std::uint8_t* image);
// Tears a handle down, leaving only its memory.
void CloseSteps(OpenHandle& handle);

// Path of the content's one-file form: the p folder, "\", the id text, ".ppft".
std::u16string SingleFilePath(const ContentEntry& entry, const ContentId& id);

}  // namespace orvane
