// The per-open object: position, shared entry, open piece files, event, write buffer,
// flags, lock and the two per-handle maps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache/dirty_range_map.h"
#include "description/content_entry.h"
#include "description/content_id.h"
#include "os/os.h"
#include "pieces/piece_handle_cache.h"

namespace orvane {

struct SmallWriteTracker;
struct PendingWrite;

constexpr std::uint32_t OPEN_GENERIC_READ = 0x80000000u;
constexpr std::uint32_t OPEN_GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t OPEN_GENERIC_ALL = 0x10000000u;
constexpr std::uint32_t OPEN_ACCESS_MASK = 0xD0000000u;
constexpr std::uint32_t OPEN_WRITE_ACCESS_MASK = 0x50000000u;
constexpr std::uint32_t OPEN_SINGLE_FILE = 0x00020000u;
constexpr std::uint32_t OPEN_UNBUFFERED_READ = 0x00010000u;

// Bits of `triedLocations`, also the folder preferences of the read path.
constexpr std::uint32_t PREFER_H = 0x10;
constexpr std::uint32_t PREFER_P = 0x20;

// `HeaderFlags` bits: what the one-file probe found for the entry.
constexpr std::uint8_t HEADER_FLAG_SINGLE_FILE_OPEN = 1;
constexpr std::uint8_t HEADER_FLAG_SINGLE_FILE_FAILED = 2;

struct OpenHandle {
  ContentId id{};
  std::uint64_t position = 0;
  ContentEntry* entry = nullptr;
  PendingWrite* pendingIo = nullptr;          // the one outstanding overlapped write, inside writeBuffer
  OsHandle primaryFile = OS_INVALID_HANDLE;   // piece file from the h folder
  OsHandle secondaryFile = OS_INVALID_HANDLE; // piece file from the p folder, or the one-file form
  std::uint64_t currentPieceStart = 0;
  std::uint64_t pieceLength = 0;
  std::uint64_t pieceWritten = 0;
  std::uint64_t pendingPieceStart = 0;
  OsHandle ioEvent = OS_INVALID_HANDLE;       // manual reset
  std::vector<std::uint8_t> writeBuffer;      // never resized while an I/O on it is outstanding
  std::uint32_t flags = OPEN_GENERIC_READ;
  std::uint32_t triedLocations = 0;
  std::int64_t lastWriteTime = 0;
  std::uint32_t sectorSize = 512;
  std::uint32_t clusterSize = 4096;
  std::mutex lock;
  PieceHandleCache pieceHandles;
  DirtyRangeMap dirtyRanges;

  // Whether `secondaryFile` was opened for writing (a read may leave a read-only one there).
  bool secondaryWritable = false;
  // OVERLAPPED of file-system controls, apart from the write buffer.
  OsOverlapped controlOverlapped{};
  // Jobs of this handle's small whole-file writes in flight and their first failure;
  // shared with the jobs so it outlives a handle closed while they run.
  std::shared_ptr<SmallWriteTracker> smallWrites;
  // Relative path of the piece of `pendingIo`, for the error log when it fails.
  std::u16string pendingPath;
  // The open steps found the content unusable for this handle.
  bool openFailed = false;
  // First write failure not yet reported to the host; returned once by the next write or flush.
  std::uint32_t pendingError = 0;

  bool HasWriteAccess() const { return (flags & OPEN_WRITE_ACCESS_MASK) != 0; }
  bool InSingleFileMode() const { return (flags & OPEN_SINGLE_FILE) != 0; }
};

}  // namespace orvane
