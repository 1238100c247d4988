#include "memory_fs_rows.h"

#include <cstdio>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace orvane::bench {

namespace {

#ifndef _WIN32
constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;

bool OnMemoryFs(const fs::path& folder) {
  struct statfs about;
  return ::statfs(folder.c_str(), &about) == 0 && about.f_type == TMPFS_MAGIC_NUMBER;
}
#endif

}  // namespace

void MemoryFsRows(const FileLikeBench& bench, unsigned pieces) {
#ifdef _WIN32
  (void)bench;
  (void)pieces;
#else
  const fs::path shm = "/dev/shm";
  if (!OnMemoryFs(shm)) {
    std::fprintf(stderr, "no memory file system at %s: its rows are left out\n", shm.c_str());
    return;
  }
  const fs::path root = shm / ("orvane-bench-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return;
  // Reads cost a fifth of what they cost from the page cache of a disk's file system:
  // ten times as many keep a run long enough for the machine's noise to weigh little.
  FileLikeBench more = bench;
  more.scale.randomReads *= 10;
  FileLikeReadRowsAt(more, root, ", on a memory file system", pieces);
  fs::remove_all(root, ec);
#endif
}

}  // namespace orvane::bench
