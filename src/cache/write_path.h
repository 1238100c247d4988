// Writing through the handle's buffered ranges to its write-out strategy.
#pragma once

#include <cstdint>

#include "cache/write_back.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out.h"

namespace orvane {

// The write behind OV_WriteFile, with the handle's lock held. Advances `position` and
// `*done` by the bytes taken. A failure kept on the handle since its last write or
// flush is returned first, once, and this call then takes no byte. HANDLE_EOF (38)
// when a step finds nothing to take the bytes (at or past the content's end).
std::uint32_t WriteContent(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position, const void* buffer,
                           std::uint32_t count, std::uint32_t* done);

}  // namespace orvane
