// The piece layer's state of one open handle: the content and how it was opened, the
// files of the current piece, the one-file form, the write in flight and the write
// handles parked for later. The read path, the write-out strategies and the small
// whole-file writes all work on it; the handle above owns one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane.h"

#include "config/settings.h"
#include "config/throttle.h"
#include "description/content_entry.h"
#include "description/content_id.h"
#include "diag/error_log.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "pieces/kept_read_files.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/read_folders.h"
#include "pieces/unsynced_writes.h"
#include "pieces/volume_functions.h"
#include "pieces/write_failure.h"
#include "pieces/written_files.h"
#include "registry/completion_port.h"

namespace orvane {

struct SmallWriteTracker;
struct PendingWrite;
class WriteOutStrategy;

// A handle's open flags are the public OV_* values; these of them give write access.
constexpr std::uint32_t OPEN_WRITE_ACCESS_MASK = OV_GENERIC_WRITE | OV_GENERIC_ALL;

// The file access that a handle's open flags ask of the OS layer: the one place where
// the public flags become the OS layer's bits.
constexpr std::uint32_t OsAccessOf(std::uint32_t openFlags) {
  return ((openFlags & OV_GENERIC_READ) != 0 ? fileopen::GENERIC_READ_ACCESS : 0u) |
         ((openFlags & OV_GENERIC_WRITE) != 0 ? fileopen::GENERIC_WRITE_ACCESS : 0u) |
         ((openFlags & OV_GENERIC_ALL) != 0 ? fileopen::GENERIC_ALL_ACCESS : 0u);
}

// Grouped by size, so the object carries little padding.
struct HandlePieces {
  ContentId id{};                              // the content, which names the one-file form
  ContentEntry* entry = nullptr;               // its shared entry; the handle above acquires and releases it
  OsHandle hFile = OS_INVALID_HANDLE;          // the h side: the current piece's file from the h folder
  OsHandle pFile = OS_INVALID_HANDLE;          // the p side: the current piece's file from the p folder
  OsHandle singleFile = OS_INVALID_HANDLE;     // the one-file form, open for the handle's life
  OsHandle ioEvent = OS_INVALID_HANDLE;        // manual reset; reads and writes wait on it
  PendingWrite* pendingIo = nullptr;           // the one outstanding overlapped write, inside writeBuffer
  const WriteOutStrategy* writeOut = nullptr;  // chosen at open (pieces/write_out.h)
  // The process's parts the piece work uses, given by the open.
  const Settings* settings = nullptr;
  const VolumeSupport* volume = nullptr;
  CompletionPort* completion = nullptr;  // null or without a port: no small whole-piece writes
  LogClient* log = nullptr;
  ErrorLog* errorLog = nullptr;
  // Gives the parts above at once; their owner (the process, or a test) keeps them.
  void UseProcessParts(const Settings& s, const VolumeSupport& v, CompletionPort& c, LogClient& l, ErrorLog& e) {
    settings = &s;
    volume = &v;
    completion = &c;
    log = &l;
    errorLog = &e;
  }

  std::uint64_t currentPieceStart = 0;
  std::uint64_t pieceLength = 0;
  std::uint64_t pieceWritten = 0;         // bytes written into the current piece's file
  std::uint64_t pendingPieceStart = 0;    // the piece of `pendingIo`
  std::u16string pendingPath;             // relative path of that piece, for the error log
  std::vector<std::uint8_t> writeBuffer;  // never resized while an I/O on it is outstanding
  OsOverlapped controlOverlapped{};       // of file-system controls, apart from the write buffer

  PieceHandleCache pieceHandles;
  UnsyncedWrites unsynced;  // what the next syncing flush makes durable
  WrittenFiles written;     // what the next flush checks is still in its folder
  KeptReadFiles readFiles;  // piece files kept open for reading
  Throttle throttle;        // pause owed by the handle's reads and writes
  // Jobs of the handle's small whole-file writes in flight and their first failure;
  // shared with the jobs so it outlives a handle closed while they run.
  std::shared_ptr<SmallWriteTracker> smallWrites;

  std::uint32_t flags = OV_GENERIC_READ;  // open flags as the one-file probe left them
  std::uint32_t sectorSize = 512;         // unit of unbuffered writes
  std::uint32_t clusterSize = 4096;
  std::uint32_t triedLocations = 0;  // PREFER_H / PREFER_P (read_folders.h): folders tried for the current piece
  // First failure of a piece write not yet reported to the host; returned once by the
  // next write or flush (the rule is in pieces/write_failure.h).
  FirstFailure pendingError;
  bool pFileWritable = false;        // `pFile` was opened for writing
  bool smallWritesUnwaited = false;  // a small whole-file write was issued since the last wait

  bool HasWriteAccess() const { return (flags & OPEN_WRITE_ACCESS_MASK) != 0; }
  bool InSingleFileMode() const { return (flags & OV_OPEN_SINGLE_FILE) != 0; }
  // The p side of the current piece: the one-file form in one-file mode.
  OsHandle PSideFile() const { return InSingleFileMode() ? singleFile : pFile; }
  // The handle's way of writing out: the one chosen at open, or (for a state that no
  // open set up) the one ChooseWriteOut gives now.
  const WriteOutStrategy& WriteOut() const;
};

// Makes the I/O event and the small-write tracker: 0, or the failure's code (the
// object may then be torn down as it is).
std::uint32_t SetUpHandlePieces(HandlePieces& pieces);

// The first failure of a piece write not yet reported, which is then forgotten.
WriteResult TakePendingError(HandlePieces& pieces);

// Waits for the write in flight and for the handle's small whole-file writes; the
// first failure among one kept before and theirs, reported once.
WriteResult FinishHandleWrites(HandlePieces& pieces);

// Finishes the write in flight, closes the piece files, the one-file form and the
// event, closes the parked handles and the kept read files and frees the write
// buffer. The entry stays.
void TearDownHandlePieces(HandlePieces& pieces);

}  // namespace orvane
