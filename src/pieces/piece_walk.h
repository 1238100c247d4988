// The walk shared by the two piece strategies, which differ only in how a part reaches
// the piece file the walk opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diag/error_log.h"
#include "diag/log_client.h"
#include "pieces/write_out.h"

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

// Memory one run of a piece strategy may keep between the run's pieces; freed when
// the run ends.
struct RunWorkspace {
  std::unique_ptr<std::uint8_t[]> storage;
  std::size_t capacity = 0;
};

// The two piece strategies: WriteRun walks from the piece that holds the position
// through the pieces that follow it without a gap; per piece, a small piece written
// whole goes out as one small write (pieces/small_write.h), any other is opened for
// writing and handed to WritePart. The walk stops (result 0) where no piece holds the
// position or the next piece does not start where the last one ended; `*done` then
// counts the bytes dealt with before.
class PieceStrategy : public WriteOutStrategy {
 public:
  std::uint32_t WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count, std::uint32_t* done,
                         HandlePieces& pieces) const final;

  // Alignment asked of OpenPieceForWrite: 1 for overlapped writing, else the sector size.
  virtual std::uint32_t Alignment(const HandlePieces& pieces) const = 0;
  // Level-2 trace sent once the piece is open, with the offset, the length and the
  // piece size (each its low 32 bits).
  virtual void Trace(LogClient& log, std::uint32_t offset, std::uint32_t length, std::uint32_t pieceSize) const = 0;
  // Writes the part through `pFile`, which holds the piece's write handle.
  // 0, or the failure's code after its error-log line.
  virtual std::uint32_t WritePart(HandlePieces& pieces, const PiecePart& part, RunWorkspace& workspace) const = 0;

 protected:
  PieceStrategy() = default;
  ~PieceStrategy() = default;
};

// An error-log line: the piece's relative path followed by the formatted text.
void LogPieceFailure(ErrorLog& log, const std::u16string& relativePath, const char* format, ...)
    ORVANE_PRINTF_FORMAT(3, 4);

}  // namespace orvane
