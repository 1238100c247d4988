// The kept-files table: open addressing by piece start, use stamps, and eviction of
// the pieces used longest ago in batches.
#include "pieces/kept_read_files.h"

#include <algorithm>

#include "pieces/handle_pieces.h"

namespace orvane {

namespace {

constexpr std::uint32_t EMPTY = 0;

std::size_t Home(const KeptReadFiles& keptFiles, std::uint64_t start) {
  // Starts are mostly multiples of one piece size: the multiply spreads them.
  return static_cast<std::size_t>((start * 0x9E3779B97F4A7C15ull) >> 32) & (keptFiles.slots.size() - 1);
}

// The slot that holds `start`, or the empty slot where it would go.
std::size_t Probe(const KeptReadFiles& keptFiles, std::uint64_t start) {
  const std::size_t mask = keptFiles.slots.size() - 1;
  std::size_t at = Home(keptFiles, start);
  while (keptFiles.slots[at] != EMPTY && keptFiles.entries[keptFiles.slots[at] - 1].start != start)
    at = (at + 1) & mask;
  return at;
}

// May throw bad_alloc, and then leaves the table as it was.
void Grow(KeptReadFiles& keptFiles) {
  std::vector<std::uint32_t> old(keptFiles.slots.empty() ? 16 : keptFiles.slots.size() * 2, EMPTY);
  old.swap(keptFiles.slots);
  for (std::uint32_t entry : old)
    if (entry != EMPTY) keptFiles.slots[Probe(keptFiles, keptFiles.entries[entry - 1].start)] = entry;
}

void CloseFiles(KeptReadFiles& keptFiles, KeptPiece& piece) {
  for (OsHandle* file : {&piece.hFile, &piece.pFile}) {
    if (!IsValidHandle(*file)) continue;
    Os().CloseHandle(*file);
    *file = OS_INVALID_HANDLE;
    --keptFiles.files;
    ++keptFiles.closes;
  }
}

// Empties the slot and moves up the entries of the run behind it that would not be
// found past the gap, so no probe ever stops short.
void ClearSlot(KeptReadFiles& keptFiles, std::size_t at) {
  const std::size_t mask = keptFiles.slots.size() - 1;
  std::size_t gap = at;
  keptFiles.slots[gap] = EMPTY;
  for (std::size_t next = (gap + 1) & mask; keptFiles.slots[next] != EMPTY; next = (next + 1) & mask) {
    const std::size_t home = Home(keptFiles, keptFiles.entries[keptFiles.slots[next] - 1].start);
    // The entry may stay when its home lies cyclically in (gap, next].
    const bool stays = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
    if (stays) continue;
    keptFiles.slots[gap] = keptFiles.slots[next];
    keptFiles.slots[next] = EMPTY;
    gap = next;
  }
}

void Erase(KeptReadFiles& keptFiles, std::size_t at) {
  const std::uint32_t entry = keptFiles.slots[at] - 1;
  KeptPiece& piece = keptFiles.entries[entry];
  CloseFiles(keptFiles, piece);
  ClearSlot(keptFiles, at);
  piece = KeptPiece();
  --keptFiles.inUse;
  // Room for every entry was taken when the entries grew, so this does not allocate.
  keptFiles.freeEntries.push_back(entry);
}

// The pieces used longest ago, skipping the piece being kept and one a read is in
// flight on, until at most `limit` files are open. A handle whose reads go to more
// pieces than the limit opens one for nearly every read; so that it does not walk the
// entries at each open, one walk closes the oldest sixteenth of the limit (16 at most).
void Evict(KeptReadFiles& keptFiles, std::uint64_t keep, OsHandle busy) {
  constexpr std::size_t MOST = 16;
  while (keptFiles.files > keptFiles.limit) {
    const std::size_t want =
        std::min<std::size_t>(MOST, std::max<std::size_t>(keptFiles.files - keptFiles.limit, keptFiles.limit / 16));
    std::uint32_t oldest[MOST];  // entry indexes, the oldest first
    std::size_t found = 0;
    for (std::size_t i = 0; i < keptFiles.entries.size(); ++i) {
      const KeptPiece& piece = keptFiles.entries[i];
      if (piece.lastUse == 0 || piece.FileCount() == 0 || piece.start == keep || piece.Holds(busy)) continue;
      if (found == want && piece.lastUse >= keptFiles.entries[oldest[found - 1]].lastUse) continue;
      std::size_t at = found < want ? found++ : found - 1;
      for (; at > 0 && keptFiles.entries[oldest[at - 1]].lastUse > piece.lastUse; --at) oldest[at] = oldest[at - 1];
      oldest[at] = static_cast<std::uint32_t>(i);
    }
    if (found == 0) return;
    for (std::size_t k = 0; k < found; ++k) Erase(keptFiles, Probe(keptFiles, keptFiles.entries[oldest[k]].start));
  }
}

}  // namespace

KeptPiece& KeptPieceFor(KeptReadFiles& keptFiles, std::uint64_t start) {
  if (KeptPiece* found = FindKeptPiece(keptFiles, start)) return *found;
  if ((keptFiles.inUse + 1) * 2 > keptFiles.slots.size()) Grow(keptFiles);
  std::uint32_t entry;
  if (!keptFiles.freeEntries.empty()) {
    entry = keptFiles.freeEntries.back();
    keptFiles.freeEntries.pop_back();
  } else {
    std::vector<std::uint32_t>& free = keptFiles.freeEntries;
    if (free.capacity() < keptFiles.entries.size() + 1) free.reserve(std::max<std::size_t>(16, 2 * free.capacity()));
    keptFiles.entries.emplace_back();
    entry = static_cast<std::uint32_t>(keptFiles.entries.size() - 1);
  }
  KeptPiece& piece = keptFiles.entries[entry];
  piece.start = start;
  piece.lastUse = ++keptFiles.uses;
  piece.confirmedAt = keptFiles.flushes;
  keptFiles.slots[Probe(keptFiles, start)] = entry + 1;
  ++keptFiles.inUse;
  return piece;
}

KeptPiece* FindKeptPiece(KeptReadFiles& keptFiles, std::uint64_t start) {
  if (keptFiles.inUse == 0) return nullptr;
  const std::uint32_t entry = keptFiles.slots[Probe(keptFiles, start)];
  if (entry == EMPTY) return nullptr;
  KeptPiece& piece = keptFiles.entries[entry - 1];
  piece.lastUse = ++keptFiles.uses;
  return &piece;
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
  if (keptFiles.inUse == 0) return;
  const std::size_t at = Probe(keptFiles, start);
  if (keptFiles.slots[at] != EMPTY) Erase(keptFiles, at);
}

void DropKeptPieceUnlessInP(KeptReadFiles& keptFiles, std::uint64_t start) {
  if (keptFiles.inUse == 0) return;
  const std::size_t at = Probe(keptFiles, start);
  if (keptFiles.slots[at] == EMPTY) return;
  const KeptPiece& piece = keptFiles.entries[keptFiles.slots[at] - 1];
  if (IsValidHandle(piece.pFile) && !IsValidHandle(piece.hFile) && piece.missing == 0) return;
  Erase(keptFiles, at);
}

void LetKeptReadFilesGo(KeptReadFiles& keptFiles) {
  bool hold = true;
  if (Os().OpenFilesHoldNames(&hold) != 0 || hold) return CloseKeptReadFiles(keptFiles);
  ++keptFiles.flushes;
  keptFiles.memo.valid = false;
}

void CloseKeptReadFiles(KeptReadFiles& keptFiles) {
  for (KeptPiece& piece : keptFiles.entries) CloseFiles(keptFiles, piece);
  keptFiles.entries.clear();
  keptFiles.freeEntries.clear();
  keptFiles.slots.clear();
  keptFiles.inUse = 0;
}

}  // namespace orvane
