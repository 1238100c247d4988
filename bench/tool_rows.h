// Rows of the orvane tool run as a person runs it, in a store of its own: verify of a
// content from the page cache with its checksums against the same verify without them,
// put taking checksums against put --no-sums, and the hash alone in memory.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvane::bench {

struct ToolScale {
  unsigned contentMiB = 1024;  // in pieces of 4 MiB
  unsigned hashMiB = 256;      // hashed in memory
};

// `wanted(name, settings)` picks the rows to run; every row runs `runs` times.
void ToolRows(const std::filesystem::path& root, const ToolScale& scale, int runs,
              const std::function<bool(const std::string&, const std::string&)>& wanted);

}  // namespace orvane::bench
