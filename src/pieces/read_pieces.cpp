// One stretch read across the pieces it spans, each piece's read overlapped with the
// next piece's open, through a kept file or one opened for this read alone.
#include "pieces/read_pieces.h"

#include <algorithm>
#include <new>
#include <utility>

#include "pieces/handle_pieces.h"
#include "pieces/kept_read_files.h"
#include "pieces/read_file_lease.h"
#include "pieces/read_folders.h"
#include "pieces/read_open.h"
#include "pieces/read_open_kept.h"
#include "pieces/read_single_file.h"

namespace orvane {

namespace {

// A read that meets the end of a piece file, at its start or later, is a piece file
// shorter than its piece.
std::uint32_t ShortPieceFile(std::uint32_t result) { return result == err::HANDLE_EOF ? err::PATH_NOT_FOUND : result; }

// The one overlapped read in flight, while the next piece's file is being opened.
struct InFlightRead {
  bool active = false;
  ReadFileLease lease;
  std::uint32_t asked = 0;
  OsOverlapped overlapped{};

  OsHandle Busy() const { return active ? lease.File() : OS_INVALID_HANDLE; }
};

// Waits for the read: 0 when every byte asked for arrived, else its failure. The lease
// ends with it.
std::uint32_t Finish(HandlePieces& pieces, InFlightRead& read) {
  std::uint32_t done = 0;
  std::uint32_t result = Os().GetOverlappedResult(read.lease.File(), &read.overlapped, &done, true);
  read.active = false;
  if (result == 0 && done < read.asked) result = err::PATH_NOT_FOUND;
  result = ShortPieceFile(result);
  if (result != 0) read.lease.Failed(pieces.readFiles);
  read.lease.End();
  return result;
}

// Finishes the read in flight, if any; its failure takes back the bytes it counted.
std::uint32_t FinishInFlight(HandlePieces& pieces, InFlightRead& read, std::uint32_t* got) {
  if (!read.active) return 0;
  const std::uint32_t asked = read.asked;
  const std::uint32_t failed = Finish(pieces, read);
  if (failed != 0) *got -= asked;
  return failed;
}

// The read of `n` bytes at `position`, inside one piece, through the file of `lease`:
// nothing to overlap with, so it is waited for at once. One through the file a fresh
// open chooses notes the read memo, so a read that goes on in the piece looks nothing up.
std::uint32_t ReadAtOnce(HandlePieces& pieces, const PieceRecord& piece, ReadFileLease lease, bool firstFolder,
                         std::uint8_t* buffer, std::uint64_t position, std::uint32_t n, std::uint32_t* got) {
  std::uint32_t done = 0;
  std::uint32_t failed = Os().ReadAtWithEvent(lease.File(), position - piece.start, buffer, n, &done, pieces.ioEvent);
  if (failed == 0 && done < n) failed = err::PATH_NOT_FOUND;
  if (std::uint32_t result = ShortPieceFile(failed)) {
    lease.Failed(pieces.readFiles);
    return result;
  }
  *got += n;
  if (firstFolder && lease.IsKept()) {
    ReadMemo& memo = pieces.readFiles.memo;
    memo.valid = true;
    memo.complete = ContentIsComplete(*pieces.entry);
    memo.closes = pieces.readFiles.closes;
    memo.from = position;
    memo.to = piece.start + piece.size;
    memo.pieceStart = piece.start;
    memo.file = lease.File();
  }
  return 0;
}

// One piece holds the whole read, as nearly every random read finds.
std::uint32_t ReadInsideKeptPiece(HandlePieces& pieces, const PieceRecord& piece, std::uint8_t* buffer,
                                  std::uint64_t position, std::uint32_t count, std::uint32_t* got, bool pending) {
  try {
    ReadFileLease lease;
    bool firstFolder = false;
    const std::uint32_t result = OpenKeptPiece(pieces, piece, pending, OS_INVALID_HANDLE, &lease, &firstFolder);
    if (!lease.Valid()) return result;
    return ReadAtOnce(pieces, piece, std::move(lease), firstFolder, buffer, position, count, got);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

// The piece's file for the part of the read at `position`: through the kept read files;
// else a piece taken whole is opened for this read alone, and one the read stops inside
// stays open in the handle for the next call. May throw bad_alloc.
std::uint32_t OpenForPart(HandlePieces& pieces, const PieceRecord& piece, std::uint64_t position, std::uint32_t count,
                          bool pending, bool keep, OsHandle busy, ReadFileLease* lease, bool* firstFolder) {
  *firstFolder = false;
  if (keep) return OpenKeptPiece(pieces, piece, pending, busy, lease, firstFolder);
  std::u16string relativePath;
  AppendPiecePath(relativePath, piece);
  if (position == piece.start && !pieces.InSingleFileMode() && piece.size <= count)
    return OpenPieceDetached(pieces, relativePath, pending, lease);
  const std::uint32_t result = OpenPieceForRead(pieces, relativePath, pending, piece.start);
  FolderFacts facts;  // the side a read goes through follows the stretch's state alone
  facts.pending = pending;
  *lease = ReadFileLease::InHandle(ChosenSide(ReadFolderOrder(facts), pieces.hFile, pieces.PSideFile()));
  return result;
}

// Issues the overlapped read of `n` bytes at `offset` of the piece's file.
std::uint32_t Issue(HandlePieces& pieces, InFlightRead& read, ReadFileLease lease, std::uint8_t* buffer,
                    std::uint64_t offset, std::uint32_t n) {
  read.overlapped = OsOverlapped{};
  read.overlapped.SetOffset(offset);
  read.overlapped.event = pieces.ioEvent;
  const std::uint32_t issued = Os().ReadOverlapped(lease.File(), buffer, n, &read.overlapped);
  if (issued != 0 && issued != err::IO_PENDING) {
    lease.Failed(pieces.readFiles);
    return ShortPieceFile(issued);
  }
  read.active = true;
  read.asked = n;
  read.lease = std::move(lease);
  return 0;
}

// The walk across the pieces of a read that one kept piece does not hold.
std::uint32_t ReadAcrossPieces(HandlePieces& pieces, PieceMap::const_iterator piece, std::uint8_t* buffer,
                               std::uint64_t position, std::uint32_t count, std::uint32_t* got, bool pending) {
  const ContentEntry& entry = *pieces.entry;
  const bool keep = KeepsReadFiles(pieces);
  InFlightRead read;
  std::uint32_t result = 0;
  // Out of memory while a read is in flight must still wait for it: its record lives here.
  try {
    for (;;) {
      ReadFileLease lease;
      bool firstFolder = false;
      result = OpenForPart(pieces, *piece, position, count, pending, keep, read.Busy(), &lease, &firstFolder);
      if (!lease.Valid()) break;
      if (std::uint32_t failed = FinishInFlight(pieces, read, got)) {
        result = failed;
        break;
      }

      const std::uint64_t offset = position - piece->start;
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, piece->size - offset));
      if (pieces.InSingleFileMode() && lease.File() == pieces.singleFile) {
        // Missing from the h folder: the one-file form holds it at its content offset.
        std::uint32_t done = 0;
        result = ReadFromSingleFile(pieces, buffer, position, n, &done);
        *got += done;
        return result;
      }
      if (lease.IsKept() && n == count) {
        // The call's last piece with nothing in flight.
        result = ReadAtOnce(pieces, *piece, std::move(lease), firstFolder, buffer, position, n, got);
        break;
      }
      if ((result = Issue(pieces, read, std::move(lease), buffer, offset, n)) != 0) break;
      *got += n;
      position += n;
      count -= n;
      if (count == 0) break;  // a file of the handle stays there for the next call
      buffer += n;
      // The read owns the file now, so the next open cannot close it under the read.
      read.lease.TakeFromHandle(pieces);
      if (++piece == entry.pieces.end() || piece->start != position) break;
    }
  } catch (const std::bad_alloc&) {
    result = err::NOT_ENOUGH_MEMORY;
  }
  if (std::uint32_t failed = FinishInFlight(pieces, read, got)) result = failed;
  return result;
}

}  // namespace

bool KeepsReadFiles(const HandlePieces& pieces) {
  // A forgotten content keeps nothing open, so the host may remove its files.
  return pieces.readFiles.limit != 0 && !pieces.InSingleFileMode() &&
         UsableLength(*pieces.entry, std::memory_order_relaxed) != 0;
}

std::uint32_t ReadPieces(HandlePieces& pieces, std::uint8_t* buffer, std::uint64_t position, std::uint32_t count,
                         std::uint32_t* got, bool pending) {
  *got = 0;
  const ContentEntry& entry = *pieces.entry;
  auto piece = FindPieceIterator(entry, position);
  if (piece == entry.pieces.end()) return 0;
  if (KeepsReadFiles(pieces) && position - piece->start + count <= piece->size)
    return ReadInsideKeptPiece(pieces, *piece, buffer, position, count, got, pending);
  return ReadAcrossPieces(pieces, piece, buffer, position, count, got, pending);
}

}  // namespace orvane
