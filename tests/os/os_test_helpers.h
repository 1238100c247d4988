// Small helpers for the OS layer's contract tests; everything goes through Os().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "os/os.h"
#include "support/temp_folder.h"

namespace orvane::test {

// Closes its handle through the layer when it goes.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(OsHandle h) : h_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  OsHandle get() const { return h_; }
  OsHandle* out() {
    Reset();
    return &h_;
  }
  void Reset() {
    if (IsValidHandle(h_)) Os().CloseHandle(h_);
    h_ = OS_INVALID_HANDLE;
  }

 private:
  OsHandle h_ = OS_INVALID_HANDLE;
};

constexpr std::uint32_t READ_WRITE = fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS;

inline std::uint32_t Open(const std::u16string& path, std::uint32_t access, std::uint32_t disposition,
                          std::uint32_t flags, ScopedHandle* file) {
  return Os().OpenFile(path, access, fileopen::SHARE_ALL, disposition, flags, file->out());
}

inline std::uint64_t SizeOf(OsHandle file) {
  std::uint64_t size = ~std::uint64_t(0);
  EXPECT_EQ(0u, Os().GetFileSize(file, &size));
  return size;
}

inline std::string ReadBytes(OsHandle file, std::uint64_t offset, std::uint32_t count) {
  std::string bytes(count, '\0');
  std::uint32_t done = 0;
  EXPECT_EQ(0u, Os().ReadAt(file, offset, &bytes[0], count, &done));
  bytes.resize(done);
  return bytes;
}

// A name no other run of the tests uses at the same time.
inline std::string UniqueSuffix() {
  std::random_device random;
  return std::to_string(random()) + "-" + std::to_string(Os().TickCount());
}

}  // namespace orvane::test
