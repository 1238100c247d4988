// Making a piece file's folders under the p folder, each level that is missing.
#pragma once

#include <cstdint>
#include <string>

#include "pieces/unsynced_writes.h"

namespace orvane {

// Creates root\relativeFolder and every missing level; 0 when it exists afterwards.
// Each folder made is noted in `unsynced` (may be null) as a new entry of its parent.
std::uint32_t MakePieceFolders(const std::u16string& root, const std::u16string& relativeFolder,
                               UnsyncedWrites* unsynced = nullptr);

}  // namespace orvane
