// Rows of orvane mount (Linux): 4 KiB reads of a stored content through the mount,
// sequential and at random offsets, against the same reads of the same bytes in a plain
// file (and warm 64 KiB reads, to tell the cost of each call); each read first (the mount just made, its page cache
// empty; the piece files and the plain file are in the system's cache) and warm (read once already).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvane::bench {

struct MountScale {
  unsigned contentMiB = 256;    // in pieces of 4 MiB
  unsigned randomReads = 8192;  // of 4 KiB, at offsets spread over the content
};

// Nothing where the tool has no mount command, or the machine refuses mounts (said on
// stderr). `wanted(name, settings)` picks the rows; each runs `runs` times.
void MountRows(const std::filesystem::path& root, const MountScale& scale, int runs,
               const std::function<bool(const std::string&, const std::string&)>& wanted);

}  // namespace orvane::bench
