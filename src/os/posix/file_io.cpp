// Reads and writes carried through short transfers and interruptions, positioned or at
// the file pointer, with a buffered write cut into bounded system calls.
#include "os/posix/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "os/os.h"
#include "os/posix/errors.h"
#include "os/posix/file_object.h"

namespace orvane::posix {

namespace {

// One system call: positioned when `offset` is not negative.
template <bool WRITE>
ssize_t TransferOnce(int fd, std::int64_t offset, char* buffer, std::size_t count) {
  if (offset < 0) return WRITE ? ::write(fd, buffer, count) : ::read(fd, buffer, count);
  return WRITE ? ::pwrite(fd, buffer, count, offset) : ::pread(fd, buffer, count, offset);
}

// Made once for reads and once for writes: a read, the call nearly every read of the
// module ends in, then carries no test of the direction.
template <bool WRITE>
std::uint32_t Transfer(int fd, std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done,
                       std::uint32_t step) {
  char* bytes = static_cast<char*>(buffer);
  std::uint32_t moved = 0;
  std::uint32_t result = 0;
  while (moved < count) {
    const std::uint32_t part = count - moved < step ? count - moved : step;
    ssize_t n = TransferOnce<WRITE>(fd, offset < 0 ? -1 : offset + moved, bytes + moved, part);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = LastError();
      break;
    }
    if (n == 0) break;  // the end of the file (a write of 0 bytes would only repeat itself)
    moved += static_cast<std::uint32_t>(n);
  }
  *done = moved;
  return result;
}

std::uint32_t Transfer(int fd, std::int64_t offset, void* buffer, std::uint32_t count, bool write, std::uint32_t* done,
                       std::uint32_t step) {
  return write ? Transfer<true>(fd, offset, buffer, count, done, step)
               : Transfer<false>(fd, offset, buffer, count, done, step);
}

}  // namespace

std::uint32_t TransferAt(int fd, std::uint64_t offset, void* buffer, std::uint32_t count, bool write,
                         std::uint32_t* done, std::uint32_t step) {
  *done = 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - count)
    return err::INVALID_PARAMETER;
  return Transfer(fd, static_cast<std::int64_t>(offset), buffer, count, write, done, step);
}

std::uint32_t TransferAtPointer(int fd, void* buffer, std::uint32_t count, bool write, std::uint32_t* done,
                                std::uint32_t step) {
  return Transfer(fd, -1, buffer, count, write, done, step);
}

std::uint32_t FileObject::WriteStep() const {
  // The page cache sizes its folios by the length of a buffered write: one of 1 MiB or
  // more asks the kernel for high-order pages, which on a machine short of free memory
  // now and then costs ten times the copy itself. Steps of BUFFERED_WRITE_STEP keep to
  // orders it serves at once. A write that may wait for the device stays one call, so it
  // still waits only once.
  return waitsForDisk_ ? std::numeric_limits<std::uint32_t>::max() : BUFFERED_WRITE_STEP;
}

std::uint32_t FileObject::TransferAt(std::uint64_t offset, void* buffer, std::uint32_t count, bool write,
                                     std::uint32_t* done) {
  const std::uint32_t step = write ? WriteStep() : std::numeric_limits<std::uint32_t>::max();
  std::uint32_t result = posix::TransferAt(fd_, offset, buffer, count, write, done, step);
  if (!overlapped_ && result != err::INVALID_PARAMETER) ::lseek(fd_, static_cast<off_t>(offset + *done), SEEK_SET);
  return result;
}

}  // namespace orvane::posix
