// Giving a piece file that is shorter than its piece its final size once, when it is
// opened: as a sparse file, or by moving its end and its valid-data mark.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace orvane {

struct HandlePieces;
struct PieceRecord;

// Pieces this large or larger may be made sparse.
constexpr std::uint64_t SPARSE_MIN_PIECE_SIZE = 0x1000000;  // 16 MiB

// Sizes `file` (opened with `openFlags`) when its size plus the cluster size is at most
// the piece's size. Failures go to the error log under `writePath`; none fails the open.
void SizeShortPieceFile(HandlePieces& pieces, OsHandle file, const std::u16string& writePath, const PieceRecord& piece,
                        std::uint32_t openFlags);

}  // namespace orvane
