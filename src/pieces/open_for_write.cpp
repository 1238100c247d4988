#include "api/open_handle.h"
#include "config/settings.h"
#include "pieces/file_sizing.h"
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

std::uint32_t WriteOpenFlags(const PieceRecord& piece, std::uint32_t alignment) {
  std::uint32_t flags = alignment >= 2 ? fileopen::FLAG_NO_BUFFERING | fileopen::FLAG_WRITE_THROUGH
                                       : fileopen::FLAG_OVERLAPPED;
  if (piece.size >= WRITE_THROUGH_MIN_PIECE_SIZE && (TheSettings().writeFlags & WRITE_FLAG_WRITE_THROUGH))
    flags |= fileopen::FLAG_WRITE_THROUGH;
  return flags;
}

void InstallWriteHandle(OpenHandle& handle, OsHandle file, const PieceRecord& piece, std::uint64_t written) {
  handle.secondaryFile = file;
  handle.secondaryWritable = true;
  handle.currentPieceStart = piece.start;
  handle.pieceLength = piece.size;
  handle.pieceWritten = written;
  handle.triedLocations |= PREFER_P;
}

}  // namespace

void ReleaseWriteHandle(OpenHandle& handle) {
  if (handle.InSingleFileMode() || !IsValidHandle(handle.secondaryFile)) return;
  if (handle.pendingIo && handle.pendingIo->file == handle.secondaryFile) {
    handle.secondaryFile = OS_INVALID_HANDLE;
  } else if (handle.secondaryWritable && WorthParking(handle.pieceLength, handle.pieceWritten)) {
    ParkHandle(handle.pieceHandles, handle.secondaryFile, handle.currentPieceStart, handle.pieceLength,
               handle.pieceWritten);
  } else {
    Os().CloseHandle(handle.secondaryFile);
    handle.secondaryFile = OS_INVALID_HANDLE;
  }
  handle.secondaryWritable = false;
}

std::uint32_t OpenPieceForWrite(OpenHandle& handle, const std::u16string& relativePath, const PieceRecord& piece,
                                std::uint32_t alignment) {
  OsLayer& os = Os();
  const bool samePiece = handle.currentPieceStart == piece.start;
  if (samePiece && IsValidHandle(handle.secondaryFile) && handle.secondaryWritable) {
    FinishPendingWrite(handle);
    return 0;
  }
  if (!samePiece) {
    // Whatever is open belongs to another piece, also a read handle from the h folder.
    ReleaseWriteHandle(handle);
    ClosePieceHandles(handle);
  } else if (IsValidHandle(handle.secondaryFile)) {
    // A read left a read-only handle on this piece; writing needs a new one.
    os.CloseHandle(handle.secondaryFile);
    handle.secondaryWritable = false;
  }

  handle.secondaryFile = OS_INVALID_HANDLE;
  OsHandle parked = OS_INVALID_HANDLE;
  std::uint64_t written = 0;
  if (TakeParkedHandle(handle.pieceHandles, piece.start, &parked, &written)) {
    FinishPendingWrite(handle);
    InstallWriteHandle(handle, parked, piece, written);
    os.SetFilePointer(parked, 0);
    return 0;
  }

  const std::u16string& root = handle.entry->p;
  const std::u16string writePath = PieceFilePath(root, relativePath);
  PieceOpenRequest request{&root, &relativePath, WriteOpenFlags(piece, alignment),
                           piece.attributes & PIECE_ATTRIBUTE_MASK};
  OsHandle file = OS_INVALID_HANDLE;
  std::uint32_t openFlags = 0;
  if (std::uint32_t result = OpenPieceFileForWriting(request, &file, &openFlags)) return result;

  handle.currentPieceStart = piece.start;
  handle.triedLocations |= PREFER_P;
  SizeShortPieceFile(handle, file, writePath, piece, openFlags);
  FinishPendingWrite(handle);
  InstallWriteHandle(handle, file, piece, 0);
  return 0;
}

}  // namespace orvane
