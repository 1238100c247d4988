// One ordinary file of a content's size, given the same writes and reads as a handle:
// what a file-like interface must answer. Through the platform's own calls, so the
// test layer's faults never reach it.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace orvane::test {

class PlainFile {
 public:
  // Creates `path` (module path form) with `size` zero bytes.
  PlainFile(const std::u16string& path, std::uint64_t size);
  ~PlainFile();
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  bool ok() const { return ok_; }
  void Write(std::uint64_t position, const void* data, std::uint32_t count);
  // Up to `count` bytes at `position`; fewer only at the end.
  std::string Read(std::uint64_t position, std::uint32_t count);

 private:
  OsHandle file_ = OS_INVALID_HANDLE;
  std::uint64_t size_;
  bool ok_ = false;
};

}  // namespace orvane::test
