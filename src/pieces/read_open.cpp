#include "api/open_handle.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/read_path.h"
#include "pieces/small_write_job.h"

namespace orvane {

namespace {

// Older bytes must never land after a read saw the file: the handle's own writes in
// flight, the small whole-file ones included, finish first.
void FinishWritesBeforeRead(OpenHandle& handle) {
  FinishPendingWrite(handle);
  if (handle.smallWrites) handle.smallWrites->WaitIdle();
}

bool IsComplete(const ContentEntry& entry) {
  const std::uint8_t* header = HeaderBytes(entry);
  return AvailableLength(header) >= TotalLength(header);
}

std::uint32_t FirstFolder(const OpenHandle& handle, std::uint32_t preference) {
  return preference == PREFER_H || IsComplete(*handle.entry) ? PREFER_H : PREFER_P;
}

std::uint32_t OtherFolder(std::uint32_t folder) { return folder == PREFER_H ? PREFER_P : PREFER_H; }

// A pending stretch whose piece turns up only in `folder`, the folder the content's
// state did not expect, moves the content between complete and not complete. Only
// the in-memory header changes; present stretches change nothing.
void NotePieceOnlyIn(OpenHandle& handle, std::uint32_t folder, std::uint32_t preference) {
  if (preference != PREFER_P) return;
  std::uint8_t* header = HeaderBytes(*handle.entry);
  const std::uint64_t total = TotalLength(header);
  const bool complete = AvailableLength(header) >= total;
  if (folder == PREFER_H && !complete) SetAvailableLength(header, total);
  if (folder == PREFER_P && complete) SetAvailableLength(header, total - 1);
}

std::uint32_t ReadFlags(const OpenHandle& handle) {
  std::uint32_t flags = fileopen::FLAG_OVERLAPPED;
  if (handle.flags & OPEN_UNBUFFERED_READ) flags |= fileopen::FLAG_NO_BUFFERING;
  return flags;
}

// h-folder files open with the handle's own access; one that refuses it (a read-only
// present piece) is opened for reading only. p-folder files open for reading.
std::uint32_t OpenInFolder(OpenHandle& handle, std::uint32_t folder, const std::u16string& relativePath,
                           std::uint32_t flags, OsHandle* file) {
  OsLayer& os = Os();
  const std::uint32_t share = fileopen::SHARE_ALL, existing = fileopen::OPEN_EXISTING;
  std::uint32_t result;
  if (folder == PREFER_H) {
    const std::u16string path = PieceFilePath(handle.entry->h, relativePath);
    const std::uint32_t access = handle.flags & OPEN_ACCESS_MASK;
    result = os.OpenFile(path, access, share, existing, flags, file);
    if (result == err::ACCESS_DENIED && access != fileopen::GENERIC_READ_ACCESS)
      result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS, share, existing, flags, file);
  } else {
    const std::u16string path = PieceFilePath(handle.entry->p, relativePath);
    result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS, share, existing, flags, file);
  }
  if (result != 0) *file = OS_INVALID_HANDLE;
  return result;
}

// Tries the folders from the first one on, each at most once; a folder already in
// `*tried` ends the trying. The h folder opens into `*intoH`, the p folder into `*intoP`.
std::uint32_t TryFolders(OpenHandle& handle, const std::u16string& relativePath, std::uint32_t preference,
                         std::uint32_t flags, std::uint32_t* tried, OsHandle* intoH, OsHandle* intoP) {
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t folder = FirstFolder(handle, preference);
  for (int i = 0; i < 2; ++i, folder = OtherFolder(folder)) {
    if (*tried & folder) break;
    *tried |= folder;
    if (folder == PREFER_P && handle.InSingleFileMode()) {
      result = err::FILE_NOT_FOUND;  // no piece files beside the one-file form
      continue;
    }
    result = OpenInFolder(handle, folder, relativePath, flags, folder == PREFER_H ? intoH : intoP);
    if (result == 0) {
      NotePieceOnlyIn(handle, folder, preference);
      return 0;
    }
  }
  return result;
}

// The current piece's files are open: at most the first folder is added.
void AddFirstFolder(OpenHandle& handle, const std::u16string& relativePath, std::uint32_t preference) {
  const std::uint32_t first = FirstFolder(handle, preference);
  if (handle.triedLocations & first) return;
  handle.triedLocations |= first;
  if (first == PREFER_H) {
    if (!IsValidHandle(handle.primaryFile) &&
        OpenInFolder(handle, PREFER_H, relativePath, ReadFlags(handle), &handle.primaryFile) != 0)
      NotePieceOnlyIn(handle, PREFER_P, preference);
    return;
  }
  if (handle.InSingleFileMode() || IsValidHandle(handle.secondaryFile)) return;
  if (OpenInFolder(handle, PREFER_P, relativePath, ReadFlags(handle), &handle.secondaryFile) != 0)
    NotePieceOnlyIn(handle, PREFER_H, preference);
  handle.secondaryWritable = false;
}

}  // namespace

std::uint32_t OpenPieceForRead(OpenHandle& handle, const std::u16string& relativePath, std::uint32_t preference,
                               std::uint64_t pieceStart) {
  FinishWritesBeforeRead(handle);
  // Reads never go through a write handle: one opened unbuffered takes only
  // sector-aligned reads. It is let go as when the handle moves to another piece.
  if (!handle.InSingleFileMode() && handle.secondaryWritable && IsValidHandle(handle.secondaryFile)) {
    ReleaseWriteHandle(handle);
    handle.triedLocations &= ~PREFER_P;
  }

  const bool anyOpen = IsValidHandle(handle.primaryFile) || IsValidHandle(handle.secondaryFile);
  if (anyOpen && handle.currentPieceStart == pieceStart) {
    AddFirstFolder(handle, relativePath, preference);
    return 0;
  }
  if (anyOpen) ClosePieceHandles(handle);

  std::uint32_t result = TryFolders(handle, relativePath, preference, ReadFlags(handle), &handle.triedLocations,
                                    &handle.primaryFile, &handle.secondaryFile);
  if (!handle.InSingleFileMode()) handle.secondaryWritable = false;
  if (!IsValidHandle(handle.primaryFile) && !IsValidHandle(handle.secondaryFile)) {
    handle.triedLocations = 0;
    return result;
  }
  handle.currentPieceStart = pieceStart;
  return 0;
}

std::uint32_t OpenPieceDetached(OpenHandle& handle, const std::u16string& relativePath, std::uint32_t preference,
                                OsHandle* file) {
  FinishWritesBeforeRead(handle);
  *file = OS_INVALID_HANDLE;
  std::uint32_t tried = 0;
  return TryFolders(handle, relativePath, preference, fileopen::FLAG_OVERLAPPED, &tried, file, file);
}

}  // namespace orvane
