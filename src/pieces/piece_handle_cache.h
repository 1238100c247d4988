// Per-handle cache of write handles on piece files started but not finished.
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
  using Elements = std::map<std::uint64_t, ParkedHandle>;
  Elements elements;  // by piece start
  std::int32_t limit = 512;
  // The node of the handle taken last, kept for the next parking: a host writing pieces
  // in turns parks one and takes one per write-out, which then allocates nothing.
  Elements::node_type spare;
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
