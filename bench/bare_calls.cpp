#include "bare_calls.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>

namespace orvane::bench {

double BareOpenReadClose(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk) {
#ifdef _WIN32
  (void)folder;
  (void)pieces;
  (void)chunk;
  return -1;
#else
  ReadBuffer into(chunk);
  std::uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Piece& piece : pieces) {
    const int file = ::open(PiecePath(folder, piece).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    for (std::uint32_t at = 0; at < piece.size; at += chunk) {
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
