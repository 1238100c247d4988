// The read of handles opened for unbuffered reading (OV_OPEN_UNBUFFERED_READ).
#pragma once

#include <cstdint>

namespace orvane {

struct HandlePieces;

// At most up to the end of the piece that holds the position, in whole 512-byte units
// where the host's buffer has room for them; what a short piece file lacks reads as
// zeros. Advances `position` and `*done`.
std::uint32_t ReadUnbuffered(HandlePieces& pieces, std::uint64_t& position, void* buffer, std::uint32_t count,
                             std::uint32_t* done);

}  // namespace orvane
