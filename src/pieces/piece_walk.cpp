// The piece strategies' walk: a write cut at piece ends, each part to its piece's
// file, earlier small whole writes of a piece waited for first, failures logged.
#include "pieces/piece_walk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "base/strings.h"
#include "config/settings.h"
#include "description/content_entry.h"
#include "diag/error_log.h"
#include "pieces/handle_pieces.h"
#include "pieces/index_records.h"
#include "pieces/pending_write.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/small_write.h"
#include "registry/completion_port.h"

namespace orvane {

namespace {

constexpr std::uint64_t FOUR_GIB = 0x100000000ull;

// Only pieces like these are ever written whole by the completion thread.
bool MayBeWrittenWhole(const HandlePieces& pieces, const PieceRecord& piece) {
  return piece.size < FOUR_GIB && piece.size <= pieces.settings->smallFileBytes && pieces.completion &&
         IsValidHandle(pieces.completion->port);
}

// A small write of this piece that the handle still has in flight must land before a
// partial write opens the file again, or its older bytes would land last. The handle's
// small writes are waited for together; a failure among them is kept for the host.
void AwaitSmallWritesOf(HandlePieces& pieces, const PieceRecord& piece) {
  if (!pieces.smallWrites || !MayBeWrittenWhole(pieces, piece)) return;
  const std::uint32_t failure = pieces.smallWrites->WaitAndTakeFailure();
  pieces.pendingError.Keep(failure);
}

std::uint32_t WritePiecePart(const PieceStrategy& writer, HandlePieces& pieces, const PiecePart& part,
                             RunWorkspace& workspace) {
  const PieceRecord& piece = part.piece;
  std::uint32_t result;
  if (part.offset == 0 && piece.size <= part.length && MayBeWrittenWhole(pieces, piece)) {
    // A partial write of the same piece still in flight goes first.
    if (pieces.pendingIo && pieces.pendingPieceStart == piece.start) FinishPendingWrite(pieces);
    result = WriteSmallPieceWhole(pieces, part.relativePath, piece, part.source, part.length);
    if (result == err::IO_PENDING) {
      pieces.smallWritesUnwaited = true;  // the completion thread finishes it
      NoteFileWritten(UnsyncedNotes(pieces), pieces.entry->p, part.relativePath);
      NotePieceWritten(pieces.written, piece.start);
      return 0;
    }
  } else {
    AwaitSmallWritesOf(pieces, piece);
    result = OpenPieceForWrite(pieces, part.relativePath, piece, writer.Alignment(pieces));
  }
  writer.Trace(*pieces.log, static_cast<std::uint32_t>(part.offset), part.length,
               static_cast<std::uint32_t>(piece.size));
  if (result != 0 || !IsValidHandle(pieces.pFile)) {
    if (result == 0) result = err::INVALID_HANDLE;
    LogPieceFailure(*pieces.errorLog, part.relativePath, " -- open err(%d)!", static_cast<int>(result));
    return result;
  }
  result = writer.WritePart(pieces, part, workspace);
  if (result == 0) {
    NoteFileWritten(UnsyncedNotes(pieces), pieces.entry->p, part.relativePath);
    NotePieceWritten(pieces.written, piece.start);
  }
  return result;
}

std::uint32_t Walk(const PieceStrategy& writer, const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                   std::uint32_t* done, HandlePieces& pieces, RunWorkspace& workspace) {
  const ContentEntry& entry = *pieces.entry;
  auto it = FindPieceIterator(entry, position);
  if (it == entry.pieces.end()) return 0;
  std::uint64_t offset = position - it->start;
  std::uint32_t remaining = count;
  std::u16string path;
  for (;;) {
    const PieceRecord& piece = *it;
    const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, piece.size - offset));
    // Bytes the description marks present count as dealt with; their file is not touched.
    if (PieceNeedsWrite(entry.header, piece.start, piece.size)) {
      path.clear();
      AppendPiecePath(path, piece);
      if (std::uint32_t code = WritePiecePart(writer, pieces, PiecePart{piece, offset, source, m, path}, workspace))
        return code;
    }
    source += m;
    *done += m;
    remaining -= m;
    if (remaining == 0) return 0;

    ReleaseWriteHandle(pieces);
    ClosePieceHandles(pieces);
    // Only a piece that starts exactly here continues the bytes; anything else would
    // put them at another offset of the content.
    const std::uint64_t next = piece.start + piece.size;
    if (++it == entry.pieces.end() || it->start != next) return 0;
    offset = 0;
  }
}

}  // namespace

std::uint32_t PieceStrategy::WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                      std::uint32_t* done, HandlePieces& pieces) const {
  *done = 0;
  RunWorkspace workspace;
  try {
    return Walk(*this, source, position, count, done, pieces, workspace);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

void LogPieceFailure(ErrorLog& log, const std::u16string& relativePath, const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  try {
    ErrorLogAppend(log, relativePath, AsciiToUtf16(text));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace orvane
