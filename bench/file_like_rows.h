// The content used as a file: random and sequential reads, random writes and reads of
// a handle's own writes, each beside the same calls on one plain file of the
// content's size.
#pragma once

#include <functional>
#include <string>

#include "bench_support.h"

namespace orvane::bench {

struct FileLikeScale {
  unsigned bigPieces = 256;     // of 4 MiB in records of 1 MiB: 1 GiB
  unsigned smallPieces = 4096;  // of 64 KiB: 256 MiB
  unsigned randomReads = 10000;
  unsigned randomWrites = 2000;
  unsigned readBackMiB = 64;    // written in 64 KiB calls, every 4 read back
};

struct FileLikeBench {
  fs::path root;
  FileLikeScale scale;
  int runs = 3;
  std::function<bool(const std::string& name)> wanted;
  std::function<void(const Row& row)> print;
};

void FileLikeRows(const FileLikeBench& bench);

}  // namespace orvane::bench
