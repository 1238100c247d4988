// Baselines through the system's own calls with no layer in between: on Linux open(2),
// pread(2) and close(2) as a program that never heard of the module would write them.
// (The other baselines go through the platform's OS layer, whose open also checks that
// the file is a regular one.) Windows has none: these return -1 there.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_support.h"

namespace orvane::bench {

// Opens each piece below `folder` read-only, reads it whole in `chunk` calls, closes it:
// MiB/s, or -1. With `checks` each open makes the system calls of the module's own open
// (non-blocking and without access times, a status to refuse what is no regular file,
// blocking again): the floor of a module that keeps those checks.
double BareOpenReadClose(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk,
                         bool checks = false);

}  // namespace orvane::bench
