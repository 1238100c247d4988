/*
 * Each failure clears a flag that is never set again, so one check after a run of writes and reads
 * covers them all.
 */
#include "support/plain_file.h"

#include <algorithm>

namespace orvane::test {

PlainFile::PlainFile(const std::u16string& path, std::uint64_t size) : size_(size) {
  OsLayer& os = PlatformOs();
  if (os.OpenFile(path, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                  fileopen::CREATE_ALWAYS, 0, &file_) != 0) {
    file_ = OS_INVALID_HANDLE;
    return;
  }
  // The end of file is set at the pointer, so the pointer must move first.
  ok_ = os.SetFilePointer(file_, size) == 0 && os.SetEndOfFile(file_) == 0;
}

PlainFile::~PlainFile() {
  if (IsValidHandle(file_)) PlatformOs().CloseHandle(file_);
}

void PlainFile::Write(std::uint64_t position, const void* data, std::uint32_t count) {
  std::uint32_t done = 0;
  if (count != 0 && PlatformOs().WriteAt(file_, position, data, count, &done) != 0) ok_ = false;
  // A short write counts as a failure; a count of 0 passes without a call.
  if (done != count) ok_ = false;
}

std::string PlainFile::Read(std::uint64_t position, std::uint32_t count) {
  // Must precede the subtraction below, which would wrap. With size 100, 20 bytes at 90 become 10.
  if (position >= size_) return {};
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size_ - position));
  std::string bytes(count, '\0');
  std::uint32_t done = 0;
  if (count != 0 && PlatformOs().ReadAt(file_, position, &bytes[0], count, &done) != 0) ok_ = false;
  bytes.resize(done);
  return bytes;
}

}  // namespace orvane::test
