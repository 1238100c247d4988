// At a flush, each piece file (or the one-file form) written since the last one checked
// for still being in its folder; one deleted or replaced is logged and fails the flush.
#include "pieces/written_files.h"

#include <algorithm>
#include <new>

#include "description/content_entry.h"
#include "description/content_id.h"
#include "os/os.h"
#include "pieces/handle_pieces.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/piece_walk.h"

namespace orvane {

namespace {

void SortUnique(std::vector<std::uint64_t>& starts) {
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
}

// The handle's own open write file on the piece, or invalid.
OsHandle OwnFileOn(HandlePieces& pieces, std::uint64_t start, bool* current, ParkedHandle** parked) {
  *current = false;
  *parked = nullptr;
  if (pieces.pFileWritable && IsValidHandle(pieces.pFile) && pieces.currentPieceStart == start) {
    *current = true;
    return pieces.pFile;
  }
  auto it = pieces.pieceHandles.elements.find(start);
  if (it != pieces.pieceHandles.elements.end() && IsValidHandle(it->second.file)) {
    *parked = &it->second;
    return it->second.file;
  }
  return OS_INVALID_HANDLE;
}

// Gone only when the system says so: a file that cannot be asked (a refusal, a failed
// query) is taken as still there, so a flush never fails on a doubt.
bool Gone(std::uint32_t result, std::uint32_t links) {
  if (result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND || result == err::DELETE_PENDING) return true;
  return result == 0 && links == 0;
}

void LogGone(ErrorLog& log, const std::u16string& path) {
  LogPieceFailure(log, path, " -- deleted before the flush, its written bytes are lost, err(%u)!",
                  static_cast<unsigned>(err::FILE_NOT_FOUND));
}

// Checks one piece file; true when it is gone.
bool CheckPiece(HandlePieces& pieces, const PieceRecord& piece) {
  bool current;
  ParkedHandle* parked;
  const OsHandle own = OwnFileOn(pieces, piece.start, &current, &parked);
  std::u16string relativePath;
  AppendPiecePath(relativePath, piece);
  const std::u16string path = PieceFilePath(pieces.entry->p, relativePath);
  std::uint32_t links = 0;
  const std::uint32_t result = Os().GetLinkCount(path, own, &links);
  if (!Gone(result, links)) return false;
  LogGone(*pieces.errorLog, path);
  // The next write of the piece must not go into the same nameless file again.
  if (current) {
    ClosePieceHandles(pieces);  // the piece's files, also a read one: none may stand for the piece
  } else if (parked) {
    Os().CloseHandle(parked->file);
    pieces.pieceHandles.elements.erase(piece.start);
  }
  // A sync by its path could only fail from now on, at every flush.
  pieces.unsynced.files.erase(path);
  return true;
}

}  // namespace

void NotePieceWritten(WrittenFiles& written, std::uint64_t start) {
  std::vector<std::uint64_t>& starts = written.starts;
  if (!starts.empty() && starts.back() == start) return;  // a piece written in parts
  try {
    if (starts.size() >= written.compactAt) {
      SortUnique(starts);
      written.compactAt = std::max<std::size_t>(64, 2 * starts.size());
    }
    starts.push_back(start);
  } catch (const std::bad_alloc&) {
    written.noteLost = true;
  }
}

WriteResult CheckWrittenFilesRemain(HandlePieces& pieces) {
  WrittenFiles& written = pieces.written;
  // A write whose note was lost cannot be checked: the flush must not pass for whole.
  std::uint32_t first = written.noteLost ? err::NOT_ENOUGH_MEMORY : 0;
  written.noteLost = false;
  if (written.singleFile && IsValidHandle(pieces.singleFile)) {
    std::uint32_t links = 0;
    const std::uint32_t result = Os().GetLinkCount(u"", pieces.singleFile, &links);
    if (Gone(result, links)) {
      try {
        LogGone(*pieces.errorLog, ContentIdText(pieces.id) + u".ppft");
      } catch (const std::bad_alloc&) {
      }
      first = err::FILE_NOT_FOUND;
    }
  }
  written.singleFile = false;
  try {
    SortUnique(written.starts);
    for (std::uint64_t start : written.starts) {
      const PieceRecord* piece = FindPiece(*pieces.entry, start);
      if (piece && CheckPiece(pieces, *piece) && first == 0) first = err::FILE_NOT_FOUND;
    }
  } catch (const std::bad_alloc&) {
    if (first == 0) first = err::NOT_ENOUGH_MEMORY;
  }
  written.starts.clear();
  written.compactAt = 64;
  return first;
}

}  // namespace orvane
