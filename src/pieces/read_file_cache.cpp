#include "pieces/read_file_cache.h"

#include "pieces/handle_pieces.h"

namespace orvane {

namespace {

void CloseFiles(ReadFileCache& cache, KeptPiece& piece) {
  for (OsHandle* file : {&piece.hFile, &piece.pFile}) {
    if (!IsValidHandle(*file)) continue;
    Os().CloseHandle(*file);
    *file = OS_INVALID_HANDLE;
    --cache.files;
  }
}

// The piece used longest ago that may be closed, or end().
std::unordered_map<std::uint64_t, KeptPiece>::iterator Oldest(ReadFileCache& cache, std::uint64_t keep,
                                                             OsHandle busy) {
  auto oldest = cache.pieces.end();
  for (auto it = cache.pieces.begin(); it != cache.pieces.end(); ++it) {
    if (it->first == keep || it->second.FileCount() == 0 || it->second.Holds(busy)) continue;
    if (oldest == cache.pieces.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  return oldest;
}

}  // namespace

KeptPiece& KeptPieceFor(ReadFileCache& cache, std::uint64_t start) {
  KeptPiece& piece = cache.pieces[start];
  piece.lastUse = ++cache.uses;
  return piece;
}

KeptPiece* FindKeptPiece(ReadFileCache& cache, std::uint64_t start) {
  auto it = cache.pieces.find(start);
  if (it == cache.pieces.end()) return nullptr;
  it->second.lastUse = ++cache.uses;
  return &it->second;
}

void NoteKeptFile(ReadFileCache& cache, std::uint64_t start, std::uint32_t folder, OsHandle file, OsHandle busy) {
  KeptPiece& piece = KeptPieceFor(cache, start);
  OsHandle& slot = folder == PREFER_H ? piece.hFile : piece.pFile;
  if (IsValidHandle(slot)) {
    Os().CloseHandle(slot);
    --cache.files;
  }
  slot = file;
  ++cache.files;
  while (cache.files > cache.limit) {
    auto oldest = Oldest(cache, start, busy);
    if (oldest == cache.pieces.end()) break;
    CloseFiles(cache, oldest->second);
    cache.pieces.erase(oldest);
  }
}

void DropKeptPiece(ReadFileCache& cache, std::uint64_t start) {
  auto it = cache.pieces.find(start);
  if (it == cache.pieces.end()) return;
  CloseFiles(cache, it->second);
  cache.pieces.erase(it);
}

void EmptyReadFileCache(ReadFileCache& cache) {
  for (auto& [start, piece] : cache.pieces) CloseFiles(cache, piece);
  cache.pieces.clear();
}

}  // namespace orvane
