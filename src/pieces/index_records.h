// Searching a description's index records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Index of the last record whose start is at or before `position` (the first record
// for a position before it). REQUIRES: the header holds at least one record.
std::size_t FindIndexRecord(const std::string& header, std::uint64_t position);

// Whether a piece's range reaches beyond the present bytes of the records it touches.
bool PieceNeedsWrite(const std::string& header, std::uint64_t pieceStart, std::uint64_t pieceSize);

}  // namespace orvane
