// Reading one stretch (bytes all present or all pending) across consecutive pieces.
#pragma once

#include <cstdint>

namespace orvane {

struct HandlePieces;

// Reads `count` bytes at content `position` from consecutive pieces, one overlapped
// read outstanding while the next piece's file is opened. `pending` says the bytes are
// pending (read_folders.h says what that makes of the folders). `*got` receives the
// bytes read. A piece file shorter than asked gives 3.
std::uint32_t ReadPieces(HandlePieces& pieces, std::uint8_t* buffer, std::uint64_t position, std::uint32_t count,
                         std::uint32_t* got, bool pending);

// Whether the handle reads through the piece files it keeps.
bool KeepsReadFiles(const HandlePieces& pieces);

}  // namespace orvane
