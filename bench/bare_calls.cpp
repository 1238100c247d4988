/*
 * Times opening, reading and closing all the piece files through direct POSIX calls and gives
 * MiB/s; flags and buffer are ready before the clock starts. A failing open, check or read ends
 * the run with -1, which is also the Windows result.
 */
#include "bare_calls.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>

namespace orvane::bench {

double BareOpenReadClose(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk, bool checks) {
#ifdef _WIN32
  (void)folder;
  (void)pieces;
  (void)chunk;
  (void)checks;
  return -1;
#else
  const int flags = checks ? O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME : O_RDONLY | O_CLOEXEC;
  ReadBuffer into(chunk);
  std::uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Piece& piece : pieces) {
    const int file = ::open(PiecePath(folder, piece).c_str(), flags);
    if (file < 0) return -1;
    struct stat about;
    if (checks &&
        (::fstat(file, &about) != 0 || !S_ISREG(about.st_mode) || ::fcntl(file, F_SETFL, O_RDONLY | O_NOATIME) != 0)) {
      ::close(file);
      return -1;
    }
    for (std::uint32_t at = 0; at < piece.size; at += chunk) {
      // A short read counts as a failure, so each piece's size must be a multiple of `chunk`: 10
      // KiB in 4 KiB calls fails at offset 8 KiB.
      if (::pread(file, into.data(), chunk, at) != static_cast<ssize_t>(chunk)) {
        ::close(file);
        return -1;
      }
    }
    ::close(file);
    total += piece.size;
  }
  return static_cast<double>(total) / (1024.0 * 1024.0) / Seconds(start);
#endif
}

}  // namespace orvane::bench
