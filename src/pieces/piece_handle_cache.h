// Per-handle cache of write handles on large piece files started but not finished.
#pragma once

#include <cstdint>
#include <map>

#include "os/os.h"

namespace orvane {

struct HandlePieces;

struct ParkedHandle {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t written = 0;  // bytes this handle wrote into the file so far
  OsHandle file = OS_INVALID_HANDLE;
};

struct PieceHandleCache {
  std::map<std::uint64_t, ParkedHandle> elements;  // by piece start
  std::int32_t limit = 512;
};

// Parks the handle in `fileSlot`; `fileSlot` is invalid afterwards in every case.
void ParkHandle(PieceHandleCache& cache, OsHandle& fileSlot, std::uint64_t start, std::uint64_t size,
                std::uint64_t written);
// Hands back the parked handle of exactly `start`, without closing it.
bool TakeParkedHandle(PieceHandleCache& cache, std::uint64_t start, OsHandle* file, std::uint64_t* written);
// Closes every parked handle.
void EmptyPieceHandleCache(PieceHandleCache& cache);

// Closes the current piece's read and write handles (not the one-file form).
void ClosePieceHandles(HandlePieces& pieces);

}  // namespace orvane
