// The overlapped piece strategy: each part copied behind a PendingWrite in the write
// buffer and issued as the handle's one write in flight, the one before finished first.
#include <cstring>
#include <new>

#include "description/content_entry.h"
#include "diag/log_client.h"
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_walk.h"
#include "pieces/write_failure.h"
#include "pieces/write_out.h"

namespace orvane {

namespace {

class OverlappedStrategy final : public PieceStrategy {
 public:
  std::uint32_t Alignment(const HandlePieces&) const override { return 1; }

  void Trace(LogClient& log, std::uint32_t offset, std::uint32_t length, std::uint32_t pieceSize) const override {
    LogPrintf(log, 2, "w %x(o), %x(l), %x", offset, length, pieceSize);
  }

  // Copies the part behind a PendingWrite in the write buffer and issues it; the write
  // completes on its own and is waited for (and checked) before the next one.
  std::uint32_t WritePart(HandlePieces& pieces, const PiecePart& part, RunWorkspace&) const override {
    FinishPendingWrite(pieces);  // nothing may be in flight on the buffer when it grows
    const std::size_t need = sizeof(PendingWrite) + part.length;
    try {
      // Growing can move the storage, so the record is built only afterwards. The buffer never
      // shrinks here, and a shorter part reuses it.
      if (pieces.writeBuffer.size() < need) pieces.writeBuffer.resize(need);
      pieces.pendingPath = part.relativePath;
    } catch (const std::bad_alloc&) {
      return Failed(pieces, part, err::NOT_ENOUGH_MEMORY);
    }
    auto* record = new (pieces.writeBuffer.data()) PendingWrite{};
    record->overlapped.SetOffset(part.offset);
    record->overlapped.event = pieces.ioEvent;
    record->file = pieces.pFile;
    record->pieceSize = part.piece.size;
    record->dataLength = part.length;
    pieces.currentPieceStart = part.piece.start;
    pieces.pendingPieceStart = part.piece.start;
    // The system may read these bytes after the return, when the caller's source may have changed.
    std::memcpy(record->Data(), part.source, part.length);
    pieces.pieceWritten += part.length;
    // The total includes this part: 0x4000 bytes counted before and a part of 0x1000 give 0x5000.
    record->writtenCount = pieces.pieceWritten;
    pieces.pendingIo = record;

    const std::uint32_t result = Os().WriteOverlapped(pieces.pFile, record->Data(), part.length, &record->overlapped);
    // A write that completed at once also stays recorded as pending, so both outcomes are
    // collected in the same place.
    if (result == 0 || result == err::IO_PENDING) return 0;
    // Nothing was started, so no later wait may find this record.
    pieces.pendingIo = nullptr;
    pieces.pendingPieceStart = 0;
    return Failed(pieces, part, result);
  }

 private:
  static std::uint32_t Failed(HandlePieces& pieces, const PiecePart& part, std::uint32_t code) {
    pieces.pendingPath.clear();
    ClosePieceHandles(pieces);
    LogWriteFailure(*pieces.errorLog, part.relativePath, code);
    return code;
  }
};

}  // namespace

const WriteOutStrategy& OverlappedWriteOut() {
  static const OverlappedStrategy strategy{};
  return strategy;
}

}  // namespace orvane
