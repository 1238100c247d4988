// Parking write handles by piece start, the smallest piece evicted first, and taking
// one back for the same piece.
#include "pieces/piece_handle_cache.h"

#include <new>

#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"

namespace orvane {

namespace {

void CloseIfOpen(OsHandle& file) {
  if (IsValidHandle(file)) Os().CloseHandle(file);
  file = OS_INVALID_HANDLE;
}

// The element with the smallest size; among equal sizes the lowest start, which the
// ascending walk meets first.
void EvictSmallest(PieceHandleCache& cache) {
  auto smallest = cache.elements.begin();
  for (auto it = cache.elements.begin(); it != cache.elements.end(); ++it)
    if (it->second.size < smallest->second.size) smallest = it;
  CloseIfOpen(smallest->second.file);
  cache.elements.erase(smallest);
}

}  // namespace

void ParkHandle(PieceHandleCache& cache, OsHandle& fileSlot, std::uint64_t start, std::uint64_t size,
                std::uint64_t written) {
  bool inserted = false;
  if (!cache.spare.empty()) {
    cache.spare.key() = start;
    cache.spare.mapped() = ParkedHandle{start, size, written, fileSlot};
    auto placed = cache.elements.insert(std::move(cache.spare));
    inserted = placed.inserted;
    if (!inserted) cache.spare = std::move(placed.node);  // the key was there: the node stays spare
  } else {
    try {
      inserted = cache.elements.emplace(start, ParkedHandle{start, size, written, fileSlot}).second;
    } catch (const std::bad_alloc&) {
      // Without room the handle is closed; the piece is simply opened again later.
    }
  }
  if (!inserted) CloseIfOpen(fileSlot);
  fileSlot = OS_INVALID_HANDLE;
  // Compared unsigned, so a negative limit never evicts.
  if (static_cast<std::uint32_t>(cache.elements.size()) > static_cast<std::uint32_t>(cache.limit)) EvictSmallest(cache);
}

bool TakeParkedHandle(PieceHandleCache& cache, std::uint64_t start, OsHandle* file, std::uint64_t* written) {
  auto it = cache.elements.lower_bound(start);
  if (it == cache.elements.end() || it->first != start) return false;
  *file = it->second.file;
  *written = it->second.written;
  it->second.file = OS_INVALID_HANDLE;
  cache.spare = cache.elements.extract(it);
  return true;
}

void EmptyPieceHandleCache(PieceHandleCache& cache) {
  for (auto& [start, parked] : cache.elements) CloseIfOpen(parked.file);
  cache.elements.clear();
}

void ClosePieceHandles(HandlePieces& pieces) {
  CloseIfOpen(pieces.hFile);
  // A write still running on the file keeps it; FinishPendingWrite disposes of it.
  if (pieces.pendingIo && pieces.pendingIo->file == pieces.pFile) {
    pieces.pFile = OS_INVALID_HANDLE;
  } else {
    CloseIfOpen(pieces.pFile);
  }
  pieces.pFileWritable = false;
  pieces.currentPieceStart = 0;
  pieces.triedLocations = 0;
}

}  // namespace orvane
