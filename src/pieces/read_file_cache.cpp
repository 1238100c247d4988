/*
 * Keeps piece files open between reads, in a list ordered by use and a map from piece start to
 * list node. Lookups move a piece to the front; eviction works from the back. `files` counts open
 * handles, not pieces, and `closes` rises with each close, so ReadOnFromMemo can tell that its
 * remembered file may be gone.
 */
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
    ++cache.closes;
  }
}

void Erase(ReadFileCache& cache, std::list<KeptPiece>::iterator it) {
  CloseFiles(cache, *it);
  // The map goes first, because the key is read from the list node.
  cache.byStart.erase(it->start);
  cache.order.erase(it);
}

// From the least recently used end, skipping the piece being kept and one a read is in
// flight on; at most two are skipped, so this stays short.
void Evict(ReadFileCache& cache, std::uint64_t keep, OsHandle busy) {
  auto it = cache.order.end();
  while (cache.files > cache.limit && it != cache.order.begin()) {
    --it;
    if (it->start == keep || it->Holds(busy)) continue;
    // Stepping past the node first keeps `it` valid once it is erased.
    auto doomed = it++;
    Erase(cache, doomed);
  }
}

}  // namespace

KeptPiece& KeptPieceFor(ReadFileCache& cache, std::uint64_t start) {
  if (KeptPiece* found = FindKeptPiece(cache, start)) return *found;
  cache.order.emplace_front();
  cache.order.front().start = start;
  try {
    // If this throws, the new node is removed, so list and map still match.
    cache.byStart.emplace(start, cache.order.begin());
  } catch (...) {
    cache.order.pop_front();
    throw;
  }
  return cache.order.front();
}

KeptPiece* FindKeptPiece(ReadFileCache& cache, std::uint64_t start) {
  auto found = cache.byStart.find(start);
  if (found == cache.byStart.end()) return nullptr;
  // Splicing moves the node without invalidating the iterators held in the map.
  if (found->second != cache.order.begin()) cache.order.splice(cache.order.begin(), cache.order, found->second);
  return &*found->second;
}

void NoteKeptFile(ReadFileCache& cache, std::uint64_t start, std::uint32_t folder, OsHandle file, OsHandle busy) {
  // This can throw before `file` is stored; the caller then still owns it.
  KeptPiece& piece = KeptPieceFor(cache, start);
  OsHandle& slot = folder == PREFER_H ? piece.hFile : piece.pFile;
  if (IsValidHandle(slot)) {
    Os().CloseHandle(slot);
    --cache.files;
    ++cache.closes;
  }
  slot = file;
  ++cache.files;
  Evict(cache, start, busy);
}

void DropKeptPiece(ReadFileCache& cache, std::uint64_t start) {
  auto found = cache.byStart.find(start);
  if (found != cache.byStart.end()) Erase(cache, found->second);
}

void EmptyReadFileCache(ReadFileCache& cache) {
  for (KeptPiece& piece : cache.order) CloseFiles(cache, piece);
  cache.order.clear();
  cache.byStart.clear();
}

}  // namespace orvane
