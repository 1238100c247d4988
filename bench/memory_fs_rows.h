// The read rows with both sides' files on a memory file system, where storage costs
// next to nothing and what is left of a ratio is the module's own cost per call.
#pragma once

#include "file_like_rows.h"

namespace orvane::bench {

// Prints nothing where no memory file system is at hand.
void MemoryFsRows(const FileLikeBench& bench, unsigned pieces);

}  // namespace orvane::bench
