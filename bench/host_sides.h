// A host's two ways to reach the same bytes, given the same calls: the module through
// its exports, and one plain file. Both start from files that exist at full size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "os/os.h"

namespace orvane::bench {

constexpr std::uint32_t PAGE_BYTES = 4096;

// The bytes of page `i` in write round `round`: every page tells itself apart.
void FillPage(std::uint8_t* out, std::uint64_t i, unsigned round);

struct HostContent {
  fs::path folder;
  std::vector<Piece> pieces;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> image;  // the description the module opens
};

// The content's piece files and the plain file, at their full size (zeros), so both
// sides overwrite.
bool MakeHostFiles(const HostContent& content, const fs::path& plain);

// One plain file, opened with `flags` (the module's open flags, e.g. write-through):
// pread, pwrite and fdatasync on POSIX systems, the OS layer's calls on Windows.
class PlainSide {
 public:
  PlainSide(const fs::path& path, std::uint32_t flags);
  ~PlainSide();
  PlainSide(const PlainSide&) = delete;
  PlainSide& operator=(const PlainSide&) = delete;
  bool ok() const;
  bool Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n);
  bool Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n);
  // What a host does where the module makes its writes durable.
  bool Sync();

 private:
#ifdef _WIN32
  OsHandle file_ = OS_INVALID_HANDLE;
#else
  int fd_ = -1;
#endif
};

// The module through its calls, as a host drives it.
class ModuleSide {
 public:
  explicit ModuleSide(const HostContent& content);
  ~ModuleSide();
  ModuleSide(const ModuleSide&) = delete;
  ModuleSide& operator=(const ModuleSide&) = delete;
  bool ok() const { return handle_ != 0xFFFFFFFFu; }
  bool Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n);
  bool Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n);
  bool Flush();
  bool FlushRange(std::uint64_t end);
  // Flushes, then closes; false when the flush failed.
  bool Close();

 private:
  ContentId id_{};
  std::uint32_t handle_ = 0xFFFFFFFFu;
};

}  // namespace orvane::bench
