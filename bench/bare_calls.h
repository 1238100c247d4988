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
// MiB/s, or -1.
double BareOpenReadClose(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk);

}  // namespace orvane::bench
