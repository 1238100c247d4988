// Reading the one-file form, which holds the whole content at its content offsets.
#pragma once

#include <cstdint>

namespace orvane {

struct HandlePieces;

// `count` bytes of the one-file form at content `position`, in one positioned read.
// 2 when the handle has no one-file form open; its end reads as no bytes.
std::uint32_t ReadFromSingleFile(HandlePieces& pieces, void* buffer, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* got);

}  // namespace orvane
