#include "pieces/kept_read_files.h"

#include "pieces/handle_pieces.h"

namespace orvane {

namespace {

void CloseFiles(KeptReadFiles& keptFiles, KeptPiece& piece) {
  for (OsHandle* file : {&piece.hFile, &piece.pFile}) {
    if (!IsValidHandle(*file)) continue;
    Os().CloseHandle(*file);
    *file = OS_INVALID_HANDLE;
    --keptFiles.files;
    ++keptFiles.closes;
  }
}

void Erase(KeptReadFiles& keptFiles, std::list<KeptPiece>::iterator it) {
  CloseFiles(keptFiles, *it);
  keptFiles.byStart.erase(it->start);
  keptFiles.order.erase(it);
}

// From the least recently used end, skipping the piece being kept and one a read is in
// flight on; at most two are skipped, so this stays short.
void Evict(KeptReadFiles& keptFiles, std::uint64_t keep, OsHandle busy) {
  auto it = keptFiles.order.end();
  while (keptFiles.files > keptFiles.limit && it != keptFiles.order.begin()) {
    --it;
    if (it->start == keep || it->Holds(busy)) continue;
    auto doomed = it++;
    Erase(keptFiles, doomed);
  }
}

}  // namespace

KeptPiece& KeptPieceFor(KeptReadFiles& keptFiles, std::uint64_t start) {
  if (KeptPiece* found = FindKeptPiece(keptFiles, start)) return *found;
  keptFiles.order.emplace_front();
  keptFiles.order.front().start = start;
  try {
    keptFiles.byStart.emplace(start, keptFiles.order.begin());
  } catch (...) {
    keptFiles.order.pop_front();
    throw;
  }
  return keptFiles.order.front();
}

KeptPiece* FindKeptPiece(KeptReadFiles& keptFiles, std::uint64_t start) {
  auto found = keptFiles.byStart.find(start);
  if (found == keptFiles.byStart.end()) return nullptr;
  if (found->second != keptFiles.order.begin())
    keptFiles.order.splice(keptFiles.order.begin(), keptFiles.order, found->second);
  return &*found->second;
}

void NoteKeptFile(KeptReadFiles& keptFiles, std::uint64_t start, std::uint32_t folder, OsHandle file, OsHandle busy) {
  KeptPiece& piece = KeptPieceFor(keptFiles, start);
  OsHandle& slot = folder == PREFER_H ? piece.hFile : piece.pFile;
  if (IsValidHandle(slot)) {
    Os().CloseHandle(slot);
    --keptFiles.files;
    ++keptFiles.closes;
  }
  slot = file;
  ++keptFiles.files;
  Evict(keptFiles, start, busy);
}

void DropKeptPiece(KeptReadFiles& keptFiles, std::uint64_t start) {
  auto found = keptFiles.byStart.find(start);
  if (found != keptFiles.byStart.end()) Erase(keptFiles, found->second);
}

void CloseKeptReadFiles(KeptReadFiles& keptFiles) {
  for (KeptPiece& piece : keptFiles.order) CloseFiles(keptFiles, piece);
  keptFiles.order.clear();
  keptFiles.byStart.clear();
}

}  // namespace orvane
