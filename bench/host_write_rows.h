// Rows of a host that writes a content as it would one file: random 4 KiB writes, and
// sequential writes read back before any flush, each against one plain file of the
// content's size opened with the flags the module's routine uses.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvane::bench {

struct HostWriteScale {
  unsigned pieces = 64;            // of 4 MiB, in index records of 1 MiB
  unsigned randomWrites = 4096;    // of 4 KiB
  unsigned readBackBlocks = 4096;  // of 4 KiB, read back every 4
};

// `wanted(name, settings)` picks the rows to run; every row runs `runs` times.
void HostWriteRows(const std::filesystem::path& root, const HostWriteScale& scale, int runs,
                   const std::function<bool(const std::string&, const std::string&)>& wanted);

}  // namespace orvane::bench
