// The opens through the kept read files: a kept file confirmed after a flush, the folders
// tried in the order read_folders.h gives, what was found missing remembered.
#include "pieces/read_open_kept.h"

#include <new>

#include "pieces/handle_pieces.h"
#include "pieces/kept_read_files.h"
#include "pieces/piece_paths.h"
#include "pieces/read_file_lease.h"
#include "pieces/read_folders.h"
#include "pieces/read_open.h"

namespace orvane {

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
    result = OpenPieceInFolder(pieces, folder, relativePath, fileopen::FLAG_OVERLAPPED, &opened);
    if (result == err::PATH_NOT_FOUND && folder == PREFER_H) NoteHLacksFolder(keptFiles, piece);
    if (result != 0) {
      if (refusal == 0 && !IsMissingPiece(result)) refusal = result;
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
  return IsMissingPiece(result) && refusal != 0 ? refusal : result;
}

}  // namespace

std::uint32_t OpenKeptPiece(HandlePieces& pieces, const PieceRecord& piece, bool pending, OsHandle busy,
                            ReadFileLease* lease, bool* firstFolder) {
  FinishWritesBeforeRead(pieces);
  *lease = ReadFileLease();
  *firstFolder = false;
  KeptPiece* kept = UsableKeptPiece(pieces, piece);
  FolderFacts facts = FolderFactsOf(pieces, pending);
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
