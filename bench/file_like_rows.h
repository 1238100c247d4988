// The content read as a file: random and sequential reads, each beside the same calls
// on one plain file of the content's size. (Its writes: host_write_rows.h.)
#pragma once

#include <functional>
#include <string>

#include "bench_support.h"

namespace orvane::bench {

struct FileLikeScale {
  unsigned bigPieces = 256;     // of 4 MiB in records of 1 MiB: 1 GiB
  unsigned smallPieces = 4096;  // of 64 KiB: 256 MiB
  unsigned randomReads = 10000;
};

struct FileLikeBench {
  fs::path root;
  FileLikeScale scale;
  int runs = 3;
  std::function<bool(const std::string& name)> wanted;
  std::function<void(const Row& row)> print;
};

void FileLikeRows(const FileLikeBench& bench);
// The read rows of `pieces` pieces of 4 MiB in 1 MiB records with both sides' files
// below `root`, each row's name ending in `where`.
void FileLikeReadRowsAt(const FileLikeBench& bench, const fs::path& root, const std::string& where, unsigned pieces);

}  // namespace orvane::bench
