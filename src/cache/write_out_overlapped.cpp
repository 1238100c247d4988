/*
 * Writes content to piece files asynchronously, with one write in flight per handle.
 * WriteOutOverlapped hands the span to WalkPieces together with a writer whose WritePart does the
 * work. Each part first settles the previous write, then goes out from the handle's own write
 * buffer. A result of 0 therefore means issued, not landed, and a late failure shows when the
 * write is finished.
 */
#include <cstring>
#include <new>

#include "api/open_handle.h"
#include "cache/piece_walk.h"
#include "cache/write_out_routine.h"
#include "description/content_entry.h"
#include "diag/log_client.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"

namespace orvane {

namespace {

class OverlappedWriter : public PieceWriter {
 public:
  std::uint32_t Alignment(const OpenHandle&) const override { return 1; }

  void Trace(std::uint32_t offset, std::uint32_t length, std::uint32_t pieceSize) const override {
    LogPrintf(2, "w %x(o), %x(l), %x", offset, length, pieceSize);
  }

  // Copies the part behind a PendingWrite in the write buffer and issues it; the write
  // completes on its own and is waited for (and checked) before the next one.
  std::uint32_t WritePart(OpenHandle& handle, const PiecePart& part) override {
    FinishPendingWrite(handle);  // nothing may be in flight on the buffer when it grows
    const std::size_t need = sizeof(PendingWrite) + part.length;
    try {
      // The buffer grows but never shrinks here. Resizing may move its storage, so the record is
      // built only afterwards.
      if (handle.writeBuffer.size() < need) handle.writeBuffer.resize(need);
      handle.pendingPath = part.relativePath;
    } catch (const std::bad_alloc&) {
      return Failed(handle, part, err::NOT_ENOUGH_MEMORY);
    }
    auto* record = new (handle.writeBuffer.data()) PendingWrite{};
    record->overlapped.SetOffset(part.offset);
    record->overlapped.event = handle.ioEvent;
    record->file = handle.secondaryFile;
    record->pieceSize = part.piece.size;
    record->dataLength = part.length;
    handle.currentPieceStart = part.piece.start;
    handle.pendingPieceStart = part.piece.start;
    // The write can outlast this call, so it must not depend on the caller's source bytes.
    std::memcpy(record->Data(), part.source, part.length);
    handle.pieceWritten += part.length;
    record->writtenCount = handle.pieceWritten;
    handle.pendingIo = record;

    const std::uint32_t result =
        Os().WriteOverlapped(handle.secondaryFile, record->Data(), part.length, &record->overlapped);
    // Immediate completion and IO_PENDING are treated alike: pendingIo stays set and the outcome
    // is collected when the write is finished.
    if (result == 0 || result == err::IO_PENDING) return 0;
    // A refused write leaves nothing in flight, so the next FinishPendingWrite must not find this
    // record.
    handle.pendingIo = nullptr;
    handle.pendingPieceStart = 0;
    return Failed(handle, part, result);
  }

 private:
  static std::uint32_t Failed(OpenHandle& handle, const PiecePart& part, std::uint32_t code) {
    handle.pendingPath.clear();
    ClosePieceHandles(handle);
    LogPieceFailure(part.relativePath, " -- write err(%d)!", static_cast<int>(code));
    return code;
  }
};

}  // namespace

std::uint32_t WriteOutOverlapped(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, OpenHandle& handle) {
  OverlappedWriter writer;
  return WalkPieces(writer, source, position, count, done, handle);
}

}  // namespace orvane
