// When a write handle that the handle leaves behind is worth keeping open.
#pragma once

#include <cstdint>

namespace orvane {

// Pieces this large or larger keep their write handle parked while unfinished.
constexpr std::uint64_t PARK_MIN_PIECE_SIZE = 0x800000;  // 8 MiB

inline bool WorthParking(std::uint64_t pieceSize, std::uint64_t written) {
  return pieceSize >= PARK_MIN_PIECE_SIZE && written < pieceSize;
}

}  // namespace orvane
