// Rows of a host that keeps a database in a content: random 4 KiB page reads and writes,
// reads of pages just written and of others, a flush every 10-100 writes; and the
// module's own cost per write on a memory file system. Each against one plain file of
// the content's size given the same calls.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvane::bench {

struct PageStoreScale {
  unsigned pieces = 256;        // of 1 MiB
  unsigned writes = 20000;      // pages written per run, with two reads each
  unsigned memoryPieces = 256;  // of 4 MiB, on the memory file system (twice the pool)
  unsigned memoryWrites = 131072;
};

// `root` is on the disk, `memoryRoot` on a memory file system (empty: those rows are
// skipped). `wanted(name, settings)` picks the rows; every row runs `runs` times.
void PageStoreRows(const std::filesystem::path& root, const std::filesystem::path& memoryRoot,
                   const PageStoreScale& scale, int runs,
                   const std::function<bool(const std::string&, const std::string&)>& wanted);

}  // namespace orvane::bench
