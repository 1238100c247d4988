#include "pieces/handle_pieces.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/read_path.h"
#include "pieces/small_write_job.h"

namespace orvane {

namespace {

// Older bytes must never land after a read saw the file: the handle's own writes in
// flight, the small whole-file ones included, finish first.
void FinishWritesBeforeRead(HandlePieces& pieces) {
  FinishPendingWrite(pieces);
  if (pieces.smallWrites) pieces.smallWrites->WaitIdle();
}

bool IsComplete(const ContentEntry& entry) {
  const std::uint8_t* header = HeaderBytes(entry);
  return AvailableLength(header) >= TotalLength(header);
}

std::uint32_t FirstFolder(const HandlePieces& pieces, std::uint32_t preference) {
  return preference == PREFER_H || IsComplete(*pieces.entry) ? PREFER_H : PREFER_P;
}

std::uint32_t OtherFolder(std::uint32_t folder) { return folder == PREFER_H ? PREFER_P : PREFER_H; }

// A pending stretch whose piece turns up only in `folder`, the folder the content's
// state did not expect, moves the content between complete and not complete. Only
// the in-memory header changes; present stretches change nothing.
void NotePieceOnlyIn(HandlePieces& pieces, std::uint32_t folder, std::uint32_t preference) {
  if (preference != PREFER_P) return;
  std::uint8_t* header = HeaderBytes(*pieces.entry);
  const std::uint64_t total = TotalLength(header);
  const bool complete = AvailableLength(header) >= total;
  if (folder == PREFER_H && !complete) SetAvailableLength(header, total);
  if (folder == PREFER_P && complete) SetAvailableLength(header, total - 1);
}

std::uint32_t ReadFlags(const HandlePieces& pieces) {
  std::uint32_t flags = fileopen::FLAG_OVERLAPPED;
  if (pieces.flags & OV_OPEN_UNBUFFERED_READ) flags |= fileopen::FLAG_NO_BUFFERING;
  return flags;
}

// h-folder files open with the handle's own access; one that refuses it (a read-only
// present piece) is opened for reading only. p-folder files open for reading.
std::uint32_t OpenInFolder(HandlePieces& pieces, std::uint32_t folder, const std::u16string& relativePath,
                           std::uint32_t flags, OsHandle* file) {
  OsLayer& os = Os();
  const std::uint32_t share = fileopen::SHARE_ALL, existing = fileopen::OPEN_EXISTING;
  std::uint32_t result;
  if (folder == PREFER_H) {
    const std::u16string path = PieceFilePath(pieces.entry->h, relativePath);
    const std::uint32_t access = OsAccessOf(pieces.flags);
    result = os.OpenFile(path, access, share, existing, flags, file);
    if (result == err::ACCESS_DENIED && access != fileopen::GENERIC_READ_ACCESS)
      result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS, share, existing, flags, file);
  } else {
    const std::u16string path = PieceFilePath(pieces.entry->p, relativePath);
    result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS, share, existing, flags, file);
  }
  if (result != 0) *file = OS_INVALID_HANDLE;
  return result;
}

// Tries the folders from the first one on, each at most once; a folder already in
// `*tried` ends the trying. The h folder opens into `*intoH`, the p folder into `*intoP`.
std::uint32_t TryFolders(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                         std::uint32_t flags, std::uint32_t* tried, OsHandle* intoH, OsHandle* intoP) {
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t folder = FirstFolder(pieces, preference);
  for (int i = 0; i < 2; ++i, folder = OtherFolder(folder)) {
    if (*tried & folder) break;
    *tried |= folder;
    if (folder == PREFER_P && pieces.InSingleFileMode()) {
      result = err::FILE_NOT_FOUND;  // no piece files beside the one-file form
      continue;
    }
    result = OpenInFolder(pieces, folder, relativePath, flags, folder == PREFER_H ? intoH : intoP);
    if (result == 0) {
      NotePieceOnlyIn(pieces, folder, preference);
      return 0;
    }
  }
  return result;
}

// The current piece's files are open: at most the first folder is added.
void AddFirstFolder(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference) {
  const std::uint32_t first = FirstFolder(pieces, preference);
  if (pieces.triedLocations & first) return;
  pieces.triedLocations |= first;
  if (first == PREFER_H) {
    if (!IsValidHandle(pieces.primaryFile) &&
        OpenInFolder(pieces, PREFER_H, relativePath, ReadFlags(pieces), &pieces.primaryFile) != 0)
      NotePieceOnlyIn(pieces, PREFER_P, preference);
    return;
  }
  if (pieces.InSingleFileMode() || IsValidHandle(pieces.secondaryFile)) return;
  if (OpenInFolder(pieces, PREFER_P, relativePath, ReadFlags(pieces), &pieces.secondaryFile) != 0)
    NotePieceOnlyIn(pieces, PREFER_H, preference);
  pieces.secondaryWritable = false;
}

}  // namespace

std::uint32_t OpenPieceForRead(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                               std::uint64_t pieceStart) {
  FinishWritesBeforeRead(pieces);
  // Reads never go through a write handle: one opened unbuffered takes only
  // sector-aligned reads. It is let go as when the handle moves to another piece.
  if (!pieces.InSingleFileMode() && pieces.secondaryWritable && IsValidHandle(pieces.secondaryFile)) {
    ReleaseWriteHandle(pieces);
    pieces.triedLocations &= ~PREFER_P;
  }

  const bool anyOpen = IsValidHandle(pieces.primaryFile) || IsValidHandle(pieces.PFolderFile());
  if (anyOpen && pieces.currentPieceStart == pieceStart) {
    AddFirstFolder(pieces, relativePath, preference);
    return 0;
  }
  if (anyOpen) ClosePieceHandles(pieces);

  std::uint32_t result = TryFolders(pieces, relativePath, preference, ReadFlags(pieces), &pieces.triedLocations,
                                    &pieces.primaryFile, &pieces.secondaryFile);
  if (!pieces.InSingleFileMode()) pieces.secondaryWritable = false;
  if (!IsValidHandle(pieces.primaryFile) && !IsValidHandle(pieces.PFolderFile())) {
    pieces.triedLocations = 0;
    return result;
  }
  pieces.currentPieceStart = pieceStart;
  return 0;
}

std::uint32_t OpenPieceDetached(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                                OsHandle* file) {
  FinishWritesBeforeRead(pieces);
  *file = OS_INVALID_HANDLE;
  std::uint32_t tried = 0;
  return TryFolders(pieces, relativePath, preference, fileopen::FLAG_OVERLAPPED, &tried, file, file);
}

}  // namespace orvane
