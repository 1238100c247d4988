// Which folder a piece is opened from for reading, in the order ReadFolderOrder gives,
// trying the other when it is missing; a piece found only in the unexpected folder
// corrects the entry's available length. Opens into the handle and detached ones.
#include "pieces/read_open.h"

#include <atomic>
#include <new>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/read_file_lease.h"
#include "pieces/read_folders.h"
#include "pieces/small_write.h"

namespace orvane {

namespace {

// A FIFO, device or socket where a piece file should be (the system refused it without
// waiting): the read says 1, and the line says why.
void LogNotRegular(const HandlePieces& pieces, std::uint32_t folder, const std::u16string& relativePath) {
  if (!pieces.errorLog) return;
  try {
    ErrorLogAppend(*pieces.errorLog,
                   PieceFilePath(folder == PREFER_H ? pieces.entry->h : pieces.entry->p, relativePath),
                   AsciiToUtf16(" -- not a regular file (a FIFO, device or socket), not read: err(1)!"));
  } catch (const std::bad_alloc&) {
  }
}

std::uint32_t ReadFlags(const HandlePieces& pieces) {
  std::uint32_t flags = fileopen::FLAG_OVERLAPPED;
  if (pieces.flags & OV_OPEN_UNBUFFERED_READ) flags |= fileopen::FLAG_NO_BUFFERING;
  return flags;
}

}  // namespace

FolderFacts FolderFactsOf(const HandlePieces& pieces, bool pending) {
  FolderFacts facts;
  facts.pending = pending;
  facts.complete = ContentIsComplete(*pieces.entry);
  facts.singleFile = pieces.InSingleFileMode();
  return facts;
}

void NotePieceOnlyIn(HandlePieces& pieces, std::uint32_t folder, bool pending) {
  std::atomic<std::uint64_t>& available = pieces.entry->runtime.availableLength;
  const std::uint64_t total = TotalLength(HeaderBytes(*pieces.entry));
  const bool complete = available.load(std::memory_order_relaxed) >= total;
  switch (CompletenessAfterFind(pending, complete, folder)) {
    case CompletenessNote::NOW_COMPLETE: available.store(total, std::memory_order_relaxed); break;
    case CompletenessNote::NOW_INCOMPLETE: available.store(total - 1, std::memory_order_relaxed); break;
    case CompletenessNote::UNCHANGED: break;
  }
}

std::uint32_t OpenPieceInFolder(HandlePieces& pieces, std::uint32_t folder, const std::u16string& relativePath,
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
  if (result == err::INVALID_FUNCTION) LogNotRegular(pieces, folder, relativePath);
  return result;
}

bool IsMissingPiece(std::uint32_t result) { return result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND; }

namespace {

// Tries the folders in the order ReadFolderOrder gives, marking each in `*tried`. The h
// folder opens into `*intoH`, the p folder into `*intoP`. `*refusal`, when given, gets
// the first failure that said something else than "missing" (access denied, sharing
// violation), which the last folder's answer may hide.
std::uint32_t TryFolders(HandlePieces& pieces, const std::u16string& relativePath, bool pending, std::uint32_t flags,
                         std::uint32_t* tried, OsHandle* intoH, OsHandle* intoP, std::uint32_t* refusal = nullptr) {
  FolderFacts facts = FolderFactsOf(pieces, pending);
  facts.tried = *tried;
  const FolderOrder order = ReadFolderOrder(facts);
  std::uint32_t result = err::FILE_NOT_FOUND;
  for (const std::uint32_t folder : {order.first, order.second}) {
    if (folder == 0) break;
    *tried |= folder;
    if (order.noOpen & folder) {
      result = err::FILE_NOT_FOUND;  // no piece files beside the one-file form
      continue;
    }
    result = OpenPieceInFolder(pieces, folder, relativePath, flags, folder == PREFER_H ? intoH : intoP);
    if (result == 0) {
      NotePieceOnlyIn(pieces, folder, pending);
      return 0;
    }
    if (refusal && *refusal == 0 && !IsMissingPiece(result)) *refusal = result;
  }
  return result;
}

// The current piece's files are open: at most the first folder is added, unless it was
// tried for the piece already.
void AddFirstFolder(HandlePieces& pieces, const std::u16string& relativePath, bool pending) {
  FolderFacts facts = FolderFactsOf(pieces, pending);
  facts.tried = pieces.triedLocations;
  const FolderOrder order = ReadFolderOrder(facts);
  const std::uint32_t first = order.first;
  if (first == 0) return;
  pieces.triedLocations |= first;
  if (first == PREFER_H) {
    if (!IsValidHandle(pieces.hFile) &&
        OpenPieceInFolder(pieces, PREFER_H, relativePath, ReadFlags(pieces), &pieces.hFile) != 0)
      NotePieceOnlyIn(pieces, PREFER_P, pending);
    return;
  }
  if ((order.noOpen & PREFER_P) || IsValidHandle(pieces.pFile)) return;
  if (OpenPieceInFolder(pieces, PREFER_P, relativePath, ReadFlags(pieces), &pieces.pFile) != 0)
    NotePieceOnlyIn(pieces, PREFER_H, pending);
  pieces.pFileWritable = false;
}

}  // namespace

// Older bytes must never land after a read saw the file: the handle's own writes in
// flight, the small whole-file ones included, finish first.
void FinishWritesBeforeRead(HandlePieces& pieces) {
  FinishPendingWrite(pieces);
  if (pieces.smallWrites) pieces.smallWrites->WaitIdle();
}

bool ContentIsComplete(const ContentEntry& entry) {
  return entry.runtime.availableLength.load(std::memory_order_relaxed) >= TotalLength(HeaderBytes(entry));
}

std::uint32_t OpenPieceForRead(HandlePieces& pieces, const std::u16string& relativePath, bool pending,
                               std::uint64_t pieceStart) {
  FinishWritesBeforeRead(pieces);
  // Reads never go through a write handle: one opened unbuffered takes only
  // sector-aligned reads. It is let go as when the handle moves to another piece.
  if (!pieces.InSingleFileMode() && pieces.pFileWritable && IsValidHandle(pieces.pFile)) {
    ReleaseWriteHandle(pieces);
    pieces.triedLocations &= ~PREFER_P;
  }

  const bool anyOpen = IsValidHandle(pieces.hFile) || IsValidHandle(pieces.PSideFile());
  if (anyOpen && pieces.currentPieceStart == pieceStart) {
    AddFirstFolder(pieces, relativePath, pending);
    return 0;
  }
  if (anyOpen) ClosePieceHandles(pieces);

  std::uint32_t refusal = 0;
  std::uint32_t result = TryFolders(pieces, relativePath, pending, ReadFlags(pieces), &pieces.triedLocations,
                                    &pieces.hFile, &pieces.pFile, &refusal);
  if (!pieces.InSingleFileMode()) pieces.pFileWritable = false;
  if (!IsValidHandle(pieces.hFile) && !IsValidHandle(pieces.PSideFile())) {
    pieces.triedLocations = 0;
    // A piece the h folder refused and the p folder lacks is refused, not missing.
    return IsMissingPiece(result) && refusal != 0 ? refusal : result;
  }
  pieces.currentPieceStart = pieceStart;
  return 0;
}

std::uint32_t OpenPieceDetached(HandlePieces& pieces, const std::u16string& relativePath, bool pending,
                                ReadFileLease* lease) {
  FinishWritesBeforeRead(pieces);
  OsHandle file = OS_INVALID_HANDLE;
  std::uint32_t tried = 0;
  std::uint32_t refusal = 0;
  const std::uint32_t result =
      TryFolders(pieces, relativePath, pending, fileopen::FLAG_OVERLAPPED, &tried, &file, &file, &refusal);
  *lease = ReadFileLease::Own(file);
  return IsMissingPiece(result) && refusal != 0 ? refusal : result;
}

}  // namespace orvane
