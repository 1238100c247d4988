// Whole transfers on a descriptor: loops over short transfers and interruptions.
#pragma once

#include <cstdint>

namespace orvane::posix {

// Longest single system call of a buffered write (see FileObject::WriteStep).
constexpr std::uint32_t BUFFERED_WRITE_STEP = 256 * 1024;

// `count` bytes at `offset` (pread/pwrite), in calls of at most `step` bytes; a read
// stops early at the end of the file. 0, or the Win32 code of the failure; `done` gets
// the bytes moved either way.
std::uint32_t TransferAt(int fd, std::uint64_t offset, void* buffer, std::uint32_t count, bool write,
                         std::uint32_t* done, std::uint32_t step = UINT32_MAX);

// The same at the file pointer, which moves on by the bytes moved.
std::uint32_t TransferAtPointer(int fd, void* buffer, std::uint32_t count, bool write, std::uint32_t* done,
                                std::uint32_t step = UINT32_MAX);

}  // namespace orvane::posix
