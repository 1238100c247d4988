// One stretch read across the pieces it spans, each piece's read overlapped with the
// next piece's open, through a kept file or one opened for this read alone.
#include <algorithm>
#include <new>

#include "pieces/handle_pieces.h"
#include "pieces/kept_read_files.h"
#include "pieces/read_path.h"

namespace orvane {

namespace {

// The one overlapped read in flight, while the next piece's file is being opened.
struct InFlightRead {
  bool active = false;
  OsHandle file = OS_INVALID_HANDLE;
  bool ownsFile = false;  // not the handle's: closed once the read is done
  bool kept = false;      // a file the handle keeps for the piece
  std::uint64_t pieceStart = 0;
  std::uint32_t asked = 0;
  OsOverlapped overlapped{};
};

// A read that meets the end of a piece file, at its start or later, is a piece file
// shorter than its piece.
std::uint32_t ShortPieceFile(std::uint32_t result) { return result == err::HANDLE_EOF ? err::PATH_NOT_FOUND : result; }

// Waits for the read: 0 when every byte asked for arrived, else its failure.
std::uint32_t Complete(InFlightRead& read) {
  std::uint32_t done = 0;
  std::uint32_t result = Os().GetOverlappedResult(read.file, &read.overlapped, &done, true);
  read.active = false;
  if (result == 0 && done < read.asked) result = err::PATH_NOT_FOUND;
  if (read.ownsFile) Os().CloseHandle(read.file);
  read.file = OS_INVALID_HANDLE;
  return ShortPieceFile(result);
}

OsHandle ChosenFile(const HandlePieces& pieces, bool pending) {
  OsHandle first = pending ? pieces.PSideFile() : pieces.hFile;
  OsHandle second = pending ? pieces.hFile : pieces.PSideFile();
  return IsValidHandle(first) ? first : second;
}

// Waits for the read; a kept file that failed is let go, so the next read opens the
// piece afresh instead of trusting a file that may have been cut or replaced.
std::uint32_t Finish(HandlePieces& pieces, InFlightRead& read) {
  const bool kept = read.kept;
  const std::uint64_t start = read.pieceStart;
  std::uint32_t result = Complete(read);
  if (result != 0 && kept) DropKeptPiece(pieces.readFiles, start);
  return result;
}

// The read of `n` bytes at `position`, inside one piece, through a file the handle keeps
// for it (or, when `owned`, one opened for this read alone, closed here): nothing to
// overlap with, so it is waited for at once.
std::uint32_t ReadAtOnce(HandlePieces& pieces, const PieceRecord& piece, OsHandle file, bool owned, bool firstFolder,
                         std::uint8_t* buffer, std::uint64_t position, std::uint32_t n, std::uint32_t* got) {
  std::uint32_t done = 0;
  std::uint32_t failed = Os().ReadAtWithEvent(file, position - piece.start, buffer, n, &done, pieces.ioEvent);
  if (failed == 0 && done < n) failed = err::PATH_NOT_FOUND;
  if (owned) {
    Os().CloseHandle(file);
    if (failed == 0) *got += n;
    return ShortPieceFile(failed);
  }
  if (std::uint32_t result = ShortPieceFile(failed)) {
    DropKeptPiece(pieces.readFiles, piece.start);
    return result;
  }
  *got += n;
  if (firstFolder) {
    ReadMemo& memo = pieces.readFiles.memo;
    memo.valid = true;
    memo.complete = ContentIsComplete(*pieces.entry);
    memo.closes = pieces.readFiles.closes;
    memo.from = position;
    memo.to = piece.start + piece.size;
    memo.pieceStart = piece.start;
    memo.file = file;
  }
  return 0;
}

}  // namespace

bool KeepsReadFiles(const HandlePieces& pieces) {
  // A forgotten content keeps nothing open, so the host may remove its files.
  return pieces.readFiles.limit != 0 && !pieces.InSingleFileMode() &&
         UsableLength(*pieces.entry, std::memory_order_relaxed) != 0;
}

std::uint32_t ReadPieces(HandlePieces& pieces, std::uint8_t* buffer, std::uint64_t position, std::uint32_t count,
                         std::uint32_t* got, bool pending) {
  OsLayer& os = Os();
  *got = 0;
  const ContentEntry& entry = *pieces.entry;
  auto piece = FindPieceIterator(entry, position);
  if (piece == entry.pieces.end()) return 0;
  const std::uint32_t preference = pending ? PREFER_P : PREFER_H;
  const bool singleFile = pieces.InSingleFileMode();
  const bool keep = KeepsReadFiles(pieces);
  if (keep && position - piece->start + count <= piece->size) {
    // One piece holds the whole read, as nearly every random read finds.
    try {
      OsHandle file;
      bool owned = false;
      bool firstFolder = false;
      const std::uint32_t result =
          OpenKeptPiece(pieces, *piece, preference, OS_INVALID_HANDLE, &file, &owned, &firstFolder);
      if (!IsValidHandle(file)) return result;
      return ReadAtOnce(pieces, *piece, file, owned, firstFolder, buffer, position, count, got);
    } catch (const std::bad_alloc&) {
      return err::NOT_ENOUGH_MEMORY;
    }
  }

  InFlightRead read;
  OsHandle detached = OS_INVALID_HANDLE;  // opened for a whole piece, no read issued on it yet
  std::uint32_t result = 0;
  // Out of memory while a read is in flight must still wait for it: its record lives here.
  try {
    for (;;) {
      OsHandle file;
      bool kept = false;
      bool firstFolder = false;
      if (keep) {
        bool owned = false;
        result = OpenKeptPiece(pieces, *piece, preference, read.active ? read.file : OS_INVALID_HANDLE, &file, &owned,
                               &firstFolder);
        if (owned) detached = file;
        kept = !owned;
      } else if (position == piece->start && !singleFile && piece->size <= count) {
        // A piece taken whole is opened for this read alone; one the read stops inside
        // stays open in the handle for the next call.
        std::u16string relativePath;
        AppendPiecePath(relativePath, *piece);
        result = OpenPieceDetached(pieces, relativePath, preference, &detached);
        file = detached;
      } else {
        std::u16string relativePath;
        AppendPiecePath(relativePath, *piece);
        result = OpenPieceForRead(pieces, relativePath, preference, piece->start);
        file = ChosenFile(pieces, pending);
      }
      if (!IsValidHandle(file)) break;

      if (read.active) {
        const std::uint32_t asked = read.asked;
        if (std::uint32_t failed = Finish(pieces, read)) {
          result = failed;
          *got -= asked;
          break;
        }
      }

      const std::uint64_t offset = position - piece->start;
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, piece->size - offset));
      if (singleFile && file == pieces.singleFile) {
        // Missing from the h folder: the one-file form holds it at its content offset.
        std::uint32_t done = 0;
        result = ReadFromSingleFile(pieces, buffer, position, n, &done);
        *got += done;
        return result;
      }

      if (kept && !read.active && n == count) {
        // The call's last piece with nothing in flight.
        result = ReadAtOnce(pieces, *piece, file, false, firstFolder, buffer, position, n, got);
        break;
      }

      read.overlapped = OsOverlapped{};
      read.overlapped.SetOffset(offset);
      read.overlapped.event = pieces.ioEvent;
      std::uint32_t issued = os.ReadOverlapped(file, buffer, n, &read.overlapped);
      if (issued != 0 && issued != err::IO_PENDING) {
        result = ShortPieceFile(issued);
        if (kept) DropKeptPiece(pieces.readFiles, piece->start);
        break;
      }
      read.active = true;
      read.file = file;
      read.asked = n;
      read.kept = kept;
      read.pieceStart = piece->start;
      read.ownsFile = file == detached;
      if (read.ownsFile) detached = OS_INVALID_HANDLE;
      *got += n;
      position += n;
      count -= n;
      if (count == 0) break;  // a file of the handle stays there for the next call
      buffer += n;
      // The read owns the file now, so the next open cannot close it under the read.
      if (kept) {
        // The kept file stays the handle's; the next open is told not to close it.
      } else if (file == pieces.hFile) {
        pieces.hFile = OS_INVALID_HANDLE;
        read.ownsFile = true;
      } else if (file == pieces.pFile) {
        pieces.pFile = OS_INVALID_HANDLE;
        pieces.pFileWritable = false;
        read.ownsFile = true;
      }
      // With no file of the piece left in the handle, the folders tried for it must not
      // count for the next piece, or its first folder would be skipped.
      if (!kept && !IsValidHandle(pieces.hFile) && !IsValidHandle(pieces.PSideFile())) {
        pieces.triedLocations = 0;
        pieces.currentPieceStart = 0;
      }
      if (++piece == entry.pieces.end() || piece->start != position) break;
    }
  } catch (const std::bad_alloc&) {
    result = err::NOT_ENOUGH_MEMORY;
  }

  if (read.active) {
    const std::uint32_t asked = read.asked;
    if (std::uint32_t failed = Finish(pieces, read)) {
      result = failed;
      *got -= asked;
    }
  }
  if (IsValidHandle(detached)) os.CloseHandle(detached);
  return result;
}

}  // namespace orvane
