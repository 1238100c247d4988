// Which folder a piece is opened from for reading, and trying the other when it is
// missing; a piece found only in the unexpected folder corrects the entry's available
// length. Opens kept, detached (this read's alone) and kept-table pieces.
#include <atomic>
#include <new>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/handle_pieces.h"
#include "pieces/kept_read_files.h"
#include "pieces/pending_write.h"
#include "pieces/piece_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/read_path.h"
#include "pieces/small_write.h"

namespace orvane {

namespace {

std::uint32_t FirstFolder(const HandlePieces& pieces, std::uint32_t preference) {
  return preference == PREFER_H || ContentIsComplete(*pieces.entry) ? PREFER_H : PREFER_P;
}

std::uint32_t OtherFolder(std::uint32_t folder) { return folder == PREFER_H ? PREFER_P : PREFER_H; }

// A pending stretch whose piece turns up only in `folder`, the folder the content's
// state did not expect, moves the content between complete and not complete. Only
// the entry's runtime value changes, never the header image; present stretches change
// nothing.
void NotePieceOnlyIn(HandlePieces& pieces, std::uint32_t folder, std::uint32_t preference) {
  if (preference != PREFER_P) return;
  std::atomic<std::uint64_t>& available = pieces.entry->runtime.availableLength;
  const std::uint64_t total = TotalLength(HeaderBytes(*pieces.entry));
  const bool complete = available.load(std::memory_order_relaxed) >= total;
  if (folder == PREFER_H && !complete) available.store(total, std::memory_order_relaxed);
  if (folder == PREFER_P && complete) available.store(total - 1, std::memory_order_relaxed);
}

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
  if (result == err::INVALID_FUNCTION) LogNotRegular(pieces, folder, relativePath);
  return result;
}

bool IsMissing(std::uint32_t result) { return result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND; }

// Tries the folders from the first one on, each at most once; a folder already in
// `*tried` ends the trying. The h folder opens into `*intoH`, the p folder into `*intoP`.
// `*refusal`, when given, gets the first failure that said something else than
// "missing" (access denied, sharing violation), which the last folder's answer may hide.
std::uint32_t TryFolders(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                         std::uint32_t flags, std::uint32_t* tried, OsHandle* intoH, OsHandle* intoP,
                         std::uint32_t* refusal = nullptr) {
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
    if (refusal && *refusal == 0 && !IsMissing(result)) *refusal = result;
  }
  return result;
}

// The current piece's files are open: at most the first folder is added.
void AddFirstFolder(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference) {
  const std::uint32_t first = FirstFolder(pieces, preference);
  if (pieces.triedLocations & first) return;
  pieces.triedLocations |= first;
  if (first == PREFER_H) {
    if (!IsValidHandle(pieces.hFile) &&
        OpenInFolder(pieces, PREFER_H, relativePath, ReadFlags(pieces), &pieces.hFile) != 0)
      NotePieceOnlyIn(pieces, PREFER_P, preference);
    return;
  }
  if (pieces.InSingleFileMode() || IsValidHandle(pieces.pFile)) return;
  if (OpenInFolder(pieces, PREFER_P, relativePath, ReadFlags(pieces), &pieces.pFile) != 0)
    NotePieceOnlyIn(pieces, PREFER_H, preference);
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

std::uint32_t OpenPieceForRead(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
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
    AddFirstFolder(pieces, relativePath, preference);
    return 0;
  }
  if (anyOpen) ClosePieceHandles(pieces);

  std::uint32_t refusal = 0;
  std::uint32_t result = TryFolders(pieces, relativePath, preference, ReadFlags(pieces), &pieces.triedLocations,
                                    &pieces.hFile, &pieces.pFile, &refusal);
  if (!pieces.InSingleFileMode()) pieces.pFileWritable = false;
  if (!IsValidHandle(pieces.hFile) && !IsValidHandle(pieces.PSideFile())) {
    pieces.triedLocations = 0;
    // A piece the h folder refused and the p folder lacks is refused, not missing.
    return IsMissing(result) && refusal != 0 ? refusal : result;
  }
  pieces.currentPieceStart = pieceStart;
  return 0;
}

std::uint32_t OpenPieceDetached(HandlePieces& pieces, const std::u16string& relativePath, std::uint32_t preference,
                                OsHandle* file) {
  FinishWritesBeforeRead(pieces);
  *file = OS_INVALID_HANDLE;
  std::uint32_t tried = 0;
  std::uint32_t refusal = 0;
  const std::uint32_t result =
      TryFolders(pieces, relativePath, preference, fileopen::FLAG_OVERLAPPED, &tried, file, file, &refusal);
  return IsMissing(result) && refusal != 0 ? refusal : result;
}

namespace {

// After a flush, a kept piece's files are read again only while their names still lead
// to them; a folder that lacked the piece is asked again, as a fresh open would. False
// when the entry was dropped (a file replaced, renamed away or deleted, or a failed query).
bool ConfirmKeptPiece(HandlePieces& pieces, const PieceRecord& piece, KeptPiece& kept) {
  KeptReadFiles& keptFiles = pieces.readFiles;
  std::u16string relativePath;
  for (std::uint32_t folder : {PREFER_H, PREFER_P}) {
    const OsHandle file = folder == PREFER_H ? kept.hFile : kept.pFile;
    if (!IsValidHandle(file)) continue;
    if (relativePath.empty()) AppendPiecePath(relativePath, piece);
    bool same = false;
    const std::u16string& root = folder == PREFER_H ? pieces.entry->h : pieces.entry->p;
    if (Os().IsFileAtPath(file, PieceFilePath(root, relativePath), &same) != 0 || !same) {
      DropKeptPiece(keptFiles, piece.start);
      return false;
    }
  }
  kept.confirmedAt = keptFiles.flushes;
  kept.missing = 0;
  return true;
}

}  // namespace

std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, std::uint32_t preference, OsHandle busy,
                            OsHandle* file, bool* owned, bool* firstFolder) {
  FinishWritesBeforeRead(pieces);
  *file = OS_INVALID_HANDLE;
  *owned = false;
  *firstFolder = false;
  KeptReadFiles& keptFiles = pieces.readFiles;
  KeptPiece* kept = FindKeptPiece(keptFiles, piece.start);
  if (kept && kept->confirmedAt != keptFiles.flushes && !ConfirmKeptPiece(pieces, piece, *kept)) kept = nullptr;
  if (kept && kept->missing != 0 && Os().TickCount() - kept->missingSince >= MISSING_RECHECK_MS) kept->missing = 0;
  if (kept) {
    // The file of the folder a fresh open tries first is kept: nothing else is asked.
    const OsHandle have = FirstFolder(pieces, preference) == PREFER_H ? kept->hFile : kept->pFile;
    if (IsValidHandle(have)) {
      *file = have;
      *firstFolder = true;
      return 0;
    }
  }
  std::uint32_t missing = kept ? kept->missing : 0;
  const std::uint32_t missingBefore = missing;
  bool failedNow = false;  // the first folder was tried in this call and lacks the piece
  std::u16string relativePath;
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t refusal = 0;  // as in TryFolders: a refusal the other folder's "missing" must not hide
  std::uint32_t folder = FirstFolder(pieces, preference);
  // Present bytes of a piece whose folder the h folder was just found to lack: the p
  // folder is asked first, and the h folder only if the p folder lacks it too.
  bool skipH = false;
  if (folder == PREFER_H && preference == PREFER_H && !(missing & PREFER_H) && !(kept && IsValidHandle(kept->hFile)) &&
      !piece.folder.empty() && keptFiles.hLacksFolder == piece.folder.Path() &&
      Os().TickCount() - keptFiles.hLacksSince < MISSING_RECHECK_MS) {
    skipH = true;
    folder = PREFER_P;
  }
  for (int i = 0; i < 2; ++i, folder = OtherFolder(folder)) {
    *firstFolder = i == 0 && !skipH;
    const OsHandle have = !kept ? OS_INVALID_HANDLE : folder == PREFER_H ? kept->hFile : kept->pFile;
    if (IsValidHandle(have)) {
      if (failedNow) NotePieceOnlyIn(pieces, folder, preference);
      *file = have;
      return 0;
    }
    if (missing & folder) continue;
    if (relativePath.empty()) AppendPiecePath(relativePath, piece);
    OsHandle opened = OS_INVALID_HANDLE;
    result = OpenInFolder(pieces, folder, relativePath, fileopen::FLAG_OVERLAPPED, &opened);
    if (result == err::PATH_NOT_FOUND && folder == PREFER_H && !piece.folder.empty()) {
      try {
        keptFiles.hLacksFolder = piece.folder.Path();
        keptFiles.hLacksSince = Os().TickCount();
      } catch (const std::bad_alloc&) {
        keptFiles.hLacksFolder.clear();  // only a shortcut: without it the h folder is asked each time
      }
    }
    if (result != 0) {
      if (refusal == 0 && !IsMissing(result)) refusal = result;
      missing |= folder;
      if (kept) {
        if (kept->missing == 0) kept->missingSince = Os().TickCount();
        kept->missing = missing;
      }
      failedNow = true;
      continue;
    }
    NotePieceOnlyIn(pieces, folder, preference);
    if (skipH && folder == PREFER_P) missing |= PREFER_H;  // as if asked: its folder is missing there
    *file = opened;
    try {
      NoteKeptFile(keptFiles, piece.start, folder, opened, busy);
      KeptPiece& noted = KeptPieceFor(keptFiles, piece.start);
      if (missing != missingBefore) noted.missingSince = Os().TickCount();
      noted.missing = missing;
    } catch (const std::bad_alloc&) {
      *owned = true;  // not kept: the read closes it when done
    }
    return 0;
  }
  // In neither folder: nothing is remembered, so a later read looks again.
  DropKeptPiece(keptFiles, piece.start);
  return IsMissing(result) && refusal != 0 ? refusal : result;
}

}  // namespace orvane
