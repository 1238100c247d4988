// Searching a description's index records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "description/description_header.h"

namespace orvane {

// What FindIndexRecord answers for a header without records.
constexpr std::size_t NO_INDEX_RECORD = static_cast<std::size_t>(-1);

// Records that a header image announces and actually holds (the record-count rule,
// bounded by the bytes present), so no reader runs past a short image.
std::uint32_t UsableRecordCount(const std::string& header);

// Index of the last record whose start is at or before `position` (the first record
// for a position before it); NO_INDEX_RECORD when the header holds no record.
std::size_t FindIndexRecord(const std::string& header, std::uint64_t position);
// The same for a reader that has UsableRecordCount(header) at hand.
std::size_t FindIndexRecord(const std::string& header, std::uint32_t usableCount, std::uint64_t position);

// Whether a piece's range reaches beyond the present bytes of the records it touches.
// Bytes that no record covers (before the first, in a gap, past the last) and bytes at
// or past the header's total length count as not present, so they are always written.
bool PieceNeedsWrite(const std::string& header, std::uint64_t pieceStart, std::uint64_t pieceSize);

}  // namespace orvane
