// The three ways a handle's bytes reach the disk, and which one a handle uses.
#pragma once

#include <cstdint>

namespace orvane {

struct HandlePieces;

// Writes `count` bytes of `source` at content `position`. `*done` is set to 0 first,
// then to the bytes dealt with from the start of `source` (bytes of a piece that the
// description marks present count as dealt with). 0 or a Win32 error code.
// REQUIRES: the handle's lock is held.
using WriteOutRoutine = std::uint32_t (*)(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                          std::uint32_t* done, HandlePieces& pieces);

// Into the one-file form, with one positioned write; only below the content's length.
std::uint32_t WriteOutSingleFile(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, HandlePieces& pieces);
// Across the piece files with overlapped writes, one outstanding per handle.
std::uint32_t WriteOutOverlapped(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, HandlePieces& pieces);
// Across the piece files with unbuffered whole-sector writes.
std::uint32_t WriteOutUnbuffered(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, HandlePieces& pieces);

// One-file mode: WriteOutSingleFile; a sector size of 512 or more with the unbuffered
// big-file setting: WriteOutUnbuffered; otherwise WriteOutOverlapped.
WriteOutRoutine SelectWriteOutRoutine(const HandlePieces& pieces);

// Tests only: makes SelectWriteOutRoutine answer `routine` for every handle (null
// restores the rule).
void TestOverrideWriteOutRoutine(WriteOutRoutine routine);

}  // namespace orvane
