// The write handle on the current piece's p-folder file: taken back from the parked
// handles or opened and sized, and parked or closed when the handle moves on.
#include "config/settings.h"
#include "pieces/file_sizing.h"
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_open_attempts.h"
#include "pieces/piece_paths.h"
#include "pieces/write_handle_rules.h"

namespace orvane {

namespace {

// Pieces this large or larger are written through when the setting asks for it.
constexpr std::uint64_t WRITE_THROUGH_MIN_PIECE_SIZE = 0x200000;  // 2 MiB

std::uint32_t WriteOpenFlags(const Settings& settings, const PieceRecord& piece, std::uint32_t alignment) {
  std::uint32_t flags =
      alignment >= 2 ? fileopen::FLAG_NO_BUFFERING | fileopen::FLAG_WRITE_THROUGH : fileopen::FLAG_OVERLAPPED;
  if (piece.size >= WRITE_THROUGH_MIN_PIECE_SIZE && (settings.writeFlags & WRITE_FLAG_WRITE_THROUGH))
    flags |= fileopen::FLAG_WRITE_THROUGH;
  return flags;
}

void InstallWriteHandle(HandlePieces& pieces, OsHandle file, const PieceRecord& piece, std::uint64_t written) {
  pieces.pFile = file;
  pieces.pFileWritable = true;
  pieces.currentPieceStart = piece.start;
  pieces.pieceLength = piece.size;
  pieces.pieceWritten = written;
  pieces.triedLocations |= PREFER_P;
}

}  // namespace

void ReleaseWriteHandle(HandlePieces& pieces) {
  if (pieces.InSingleFileMode() || !IsValidHandle(pieces.pFile)) return;
  if (pieces.pendingIo && pieces.pendingIo->file == pieces.pFile) {
    pieces.pFile = OS_INVALID_HANDLE;
  } else if (pieces.pFileWritable && WorthParking(pieces.pieceLength, pieces.pieceWritten)) {
    ParkHandle(pieces.pieceHandles, pieces.pFile, pieces.currentPieceStart, pieces.pieceLength, pieces.pieceWritten);
  } else {
    Os().CloseHandle(pieces.pFile);
    pieces.pFile = OS_INVALID_HANDLE;
  }
  pieces.pFileWritable = false;
}

std::uint32_t OpenPieceForWrite(HandlePieces& pieces, const std::u16string& relativePath, const PieceRecord& piece,
                                std::uint32_t alignment) {
  OsLayer& os = Os();
  // A read file kept from the other folder, or with the p folder found missing, would
  // not see what this handle writes; a kept file of the p folder does.
  DropKeptPieceUnlessInP(pieces.readFiles, piece.start);
  const bool samePiece = pieces.currentPieceStart == piece.start;
  if (samePiece && IsValidHandle(pieces.pFile) && pieces.pFileWritable) {
    FinishPendingWrite(pieces);
    return 0;
  }
  if (!samePiece) {
    // Whatever is open belongs to another piece, also a read handle from the h folder.
    ReleaseWriteHandle(pieces);
    ClosePieceHandles(pieces);
  } else if (IsValidHandle(pieces.pFile)) {
    // A read left a read-only handle on this piece; writing needs a new one.
    os.CloseHandle(pieces.pFile);
    pieces.pFileWritable = false;
  }

  pieces.pFile = OS_INVALID_HANDLE;
  OsHandle parked = OS_INVALID_HANDLE;
  std::uint64_t written = 0;
  if (TakeParkedHandle(pieces.pieceHandles, piece.start, &parked, &written)) {
    FinishPendingWrite(pieces);
    // Every write-out names its offset, so the file pointer is left where it is.
    InstallWriteHandle(pieces, parked, piece, written);
    return 0;
  }

  const std::u16string& root = pieces.entry->p;
  const std::u16string writePath = PieceFilePath(root, relativePath);
  PieceOpenRequest request{&root, &relativePath, WriteOpenFlags(*pieces.settings, piece, alignment),
                           piece.attributes & PIECE_ATTRIBUTE_MASK, UnsyncedNotes(pieces)};
  request.errorLog = pieces.errorLog;
  OsHandle file = OS_INVALID_HANDLE;
  std::uint32_t openFlags = 0;
  if (std::uint32_t result = OpenPieceFileForWriting(request, &file, &openFlags)) return result;

  pieces.currentPieceStart = piece.start;
  pieces.triedLocations |= PREFER_P;
  SizeShortPieceFile(pieces, file, writePath, piece, openFlags);
  FinishPendingWrite(pieces);
  InstallWriteHandle(pieces, file, piece, 0);
  return 0;
}

}  // namespace orvane
