// The walk shared by the two piece strategies: from the piece that holds the position
// through the pieces that follow it without a gap, one part per piece. The strategies
// differ only in how a part reaches the piece file they opened.
#pragma once

#include <cstdint>
#include <string>

#include "diag/log_client.h"

namespace orvane {

struct HandlePieces;
struct PieceRecord;

// The bytes of one call that fall into one piece.
struct PiecePart {
  const PieceRecord& piece;
  std::uint64_t offset;  // inside the piece
  const std::uint8_t* source;
  std::uint32_t length;
  const std::u16string& relativePath;
};

class PieceWriter {
 public:
  virtual ~PieceWriter() = default;
  // Alignment asked of OpenPieceForWrite: 1 for overlapped writing, else the sector size.
  virtual std::uint32_t Alignment(const HandlePieces& pieces) const = 0;
  // Level-2 trace sent once the piece is open, with the offset, the length and the
  // piece size (each its low 32 bits).
  virtual void Trace(std::uint32_t offset, std::uint32_t length, std::uint32_t pieceSize) const = 0;
  // Writes the part through `pFile`, which holds the piece's write handle.
  // 0, or the failure's code after its error-log line.
  virtual std::uint32_t WritePart(HandlePieces& pieces, const PiecePart& part) = 0;
};

// WriteOutStrategy::WriteRun of the piece strategies, with `writer` for the parts. The walk stops
// (result 0) where no piece holds the position or the next piece does not start where
// the last one ended; `*done` then counts the bytes dealt with before.
std::uint32_t WalkPieces(PieceWriter& writer, const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                         std::uint32_t* done, HandlePieces& pieces);

// An error-log line: the piece's relative path followed by the formatted text.
void LogPieceFailure(const std::u16string& relativePath, const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);

}  // namespace orvane
