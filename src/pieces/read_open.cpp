#include "pieces/read_open.h"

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
#include "pieces/read_file_lease.h"
#include "pieces/read_folders.h"
#include "pieces/small_write.h"

namespace orvane {

namespace {

// What the handle knows of the content when it opens a piece for `pending` or present bytes.
FolderFacts FactsOf(const HandlePieces& pieces, bool pending) {
  FolderFacts facts;
  facts.pending = pending;
  facts.complete = ContentIsComplete(*pieces.entry);
  facts.singleFile = pieces.InSingleFileMode();
  return facts;
}

// The piece turned up in `folder`: the content's completeness as CompletenessAfterFind
// says. Only the entry's runtime value changes, never the header image.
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

// Tries the folders in the order ReadFolderOrder gives, marking each in `*tried`. The h
// folder opens into `*intoH`, the p folder into `*intoP`. `*refusal`, when given, gets
// the first failure that said something else than "missing" (access denied, sharing
// violation), which the last folder's answer may hide.
std::uint32_t TryFolders(HandlePieces& pieces, const std::u16string& relativePath, bool pending, std::uint32_t flags,
                         std::uint32_t* tried, OsHandle* intoH, OsHandle* intoP, std::uint32_t* refusal = nullptr) {
  FolderFacts facts = FactsOf(pieces, pending);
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
    result = OpenInFolder(pieces, folder, relativePath, flags, folder == PREFER_H ? intoH : intoP);
    if (result == 0) {
      NotePieceOnlyIn(pieces, folder, pending);
      return 0;
    }
    if (refusal && *refusal == 0 && !IsMissing(result)) *refusal = result;
  }
  return result;
}

// The current piece's files are open: at most the first folder is added, unless it was
// tried for the piece already.
void AddFirstFolder(HandlePieces& pieces, const std::u16string& relativePath, bool pending) {
  FolderFacts facts = FactsOf(pieces, pending);
  facts.tried = pieces.triedLocations;
  const FolderOrder order = ReadFolderOrder(facts);
  const std::uint32_t first = order.first;
  if (first == 0) return;
  pieces.triedLocations |= first;
  if (first == PREFER_H) {
    if (!IsValidHandle(pieces.hFile) &&
        OpenInFolder(pieces, PREFER_H, relativePath, ReadFlags(pieces), &pieces.hFile) != 0)
      NotePieceOnlyIn(pieces, PREFER_P, pending);
    return;
  }
  if ((order.noOpen & PREFER_P) || IsValidHandle(pieces.pFile)) return;
  if (OpenInFolder(pieces, PREFER_P, relativePath, ReadFlags(pieces), &pieces.pFile) != 0)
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
    return IsMissing(result) && refusal != 0 ? refusal : result;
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

OsHandle KeptFileIn(const KeptPiece& kept, std::uint32_t folder) {
  return folder == PREFER_H ? kept.hFile : kept.pFile;
}

// The piece's kept entry, or null: confirmed after a flush, and with a note of missing
// folders older than the recheck time forgotten.
KeptPiece* UsableKeptPiece(HandlePieces& pieces, const PieceRecord& piece) {
  KeptReadFiles& keptFiles = pieces.readFiles;
  KeptPiece* kept = FindKeptPiece(keptFiles, piece.start);
  if (kept && kept->confirmedAt != keptFiles.flushes && !ConfirmKeptPiece(pieces, piece, *kept)) kept = nullptr;
  if (kept && kept->missing != 0 && Os().TickCount() - kept->missingSince >= MISSING_RECHECK_MS) kept->missing = 0;
  return kept;
}

// Whether an open found the h folder lacking the piece's folder less than the recheck
// time ago.
bool HLacksFolderOf(const KeptReadFiles& keptFiles, const PieceRecord& piece) {
  return !piece.folder.empty() && keptFiles.hLacksFolder == piece.folder.Path() &&
         Os().TickCount() - keptFiles.hLacksSince < MISSING_RECHECK_MS;
}

void NoteHLacksFolder(KeptReadFiles& keptFiles, const PieceRecord& piece) {
  if (piece.folder.empty()) return;
  try {
    keptFiles.hLacksFolder = piece.folder.Path();
    keptFiles.hLacksSince = Os().TickCount();
  } catch (const std::bad_alloc&) {
    keptFiles.hLacksFolder.clear();  // only a shortcut: without it the h folder is asked each time
  }
}

// Keeps the file just opened in `folder` with the folders found missing for the piece;
// when it cannot be kept, the lease is the read's, which closes it when done.
void KeepOpened(KeptReadFiles& keptFiles, const PieceRecord& piece, std::uint32_t folder, OsHandle opened,
                OsHandle busy, std::uint32_t missing, std::uint32_t missingBefore, ReadFileLease* lease) {
  try {
    NoteKeptFile(keptFiles, piece.start, folder, opened, busy);
    KeptPiece& noted = KeptPieceFor(keptFiles, piece.start);
    if (missing != missingBefore) noted.missingSince = Os().TickCount();
    noted.missing = missing;
    *lease = ReadFileLease::Kept(opened, piece.start);
  } catch (const std::bad_alloc&) {
    *lease = ReadFileLease::Own(opened);
  }
}

// Looks in the folders in `order`: a file kept from one is used, one known to lack the
// piece is passed over, any other is opened and its file kept.
std::uint32_t OpenInOrder(HandlePieces& pieces, const PieceRecord& piece, const FolderOrder& order, bool pending,
                          KeptPiece* kept, OsHandle busy, ReadFileLease* lease, bool* firstFolder) {
  KeptReadFiles& keptFiles = pieces.readFiles;
  std::uint32_t missing = kept ? kept->missing : 0;
  const std::uint32_t missingBefore = missing;
  bool failedNow = false;  // a folder was tried in this call and lacks the piece
  std::u16string relativePath;
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t refusal = 0;  // as in TryFolders: a refusal the other folder's "missing" must not hide
  for (const std::uint32_t folder : {order.first, order.second}) {
    *firstFolder = folder == order.first && !order.hShortcut;
    const OsHandle have = kept ? KeptFileIn(*kept, folder) : OS_INVALID_HANDLE;
    if (IsValidHandle(have)) {
      if (failedNow) NotePieceOnlyIn(pieces, folder, pending);
      *lease = ReadFileLease::Kept(have, piece.start);
      return 0;
    }
    if (order.noOpen & folder) continue;
    if (relativePath.empty()) AppendPiecePath(relativePath, piece);
    OsHandle opened = OS_INVALID_HANDLE;
    result = OpenInFolder(pieces, folder, relativePath, fileopen::FLAG_OVERLAPPED, &opened);
    if (result == err::PATH_NOT_FOUND && folder == PREFER_H) NoteHLacksFolder(keptFiles, piece);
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
    NotePieceOnlyIn(pieces, folder, pending);
    if (order.hShortcut && folder == PREFER_P) missing |= PREFER_H;  // as if asked: its folder is missing there
    KeepOpened(keptFiles, piece, folder, opened, busy, missing, missingBefore, lease);
    return 0;
  }
  // In neither folder: nothing is remembered, so a later read looks again.
  DropKeptPiece(keptFiles, piece.start);
  return IsMissing(result) && refusal != 0 ? refusal : result;
}

}  // namespace

std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, bool pending, OsHandle busy,
                            ReadFileLease* lease, bool* firstFolder) {
  FinishWritesBeforeRead(pieces);
  *lease = ReadFileLease();
  *firstFolder = false;
  KeptPiece* kept = UsableKeptPiece(pieces, piece);
  FolderFacts facts = FactsOf(pieces, pending);
  if (kept) {
    // The file of the folder a fresh open tries first is kept: nothing else is asked.
    const OsHandle have = KeptFileIn(*kept, ReadFolderOrder(facts).fresh);
    if (IsValidHandle(have)) {
      *lease = ReadFileLease::Kept(have, piece.start);
      *firstFolder = true;
      return 0;
    }
    facts.lacking = kept->missing;
  }
  // With a kept h file taken above, the shortcut never passes over a file the handle has.
  facts.hLacksFolder = HLacksFolderOf(pieces.readFiles, piece);
  return OpenInOrder(pieces, piece, ReadFolderOrder(facts), pending, kept, busy, lease, firstFolder);
}

}  // namespace orvane
