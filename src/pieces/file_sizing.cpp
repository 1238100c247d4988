// Sizing a short piece file once at its open: sparse when the settings and volume
// allow, else its end and valid-data mark moved, each failure in the error log.
#include "pieces/file_sizing.h"

#include <cstdio>
#include <new>

#include "base/strings.h"
#include "config/settings.h"
#include "diag/error_log.h"
#include "diag/log_client.h"
#include "pieces/handle_pieces.h"
#include "pieces/pending_write.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/volume_functions.h"

namespace orvane {

namespace {

char16_t FirstUnit(const std::u16string& text) { return text.empty() ? u'\0' : text[0]; }

bool WantsSparse(const HandlePieces& pieces, const PieceRecord& piece) {
  if (piece.size < SPARSE_MIN_PIECE_SIZE) return false;
  const std::int32_t sparse = pieces.settings->sparse;
  // With 1, only when the h and p folders differ in their first character (for drive
  // paths: lie on different drives).
  return sparse >= 2 || (sparse == 1 && FirstUnit(pieces.entry->h) != FirstUnit(pieces.entry->p));
}

std::uint32_t MarkSparse(HandlePieces& pieces, OsHandle file, bool overlapped) {
  OsLayer& os = Os();
  if (!overlapped) return os.MarkSparse(file, nullptr);
  // The control signals the handle's event, so no write may still be using it.
  FinishPendingWrite(pieces);
  pieces.controlOverlapped = OsOverlapped{};
  pieces.controlOverlapped.event = pieces.ioEvent;
  std::uint32_t result = os.MarkSparse(file, &pieces.controlOverlapped);
  if (result == err::IO_PENDING) {
    std::uint32_t done = 0;
    result = os.GetOverlappedResult(file, &pieces.controlOverlapped, &done, true);
  }
  return result;
}

std::uint64_t TargetSize(const HandlePieces& pieces, const PieceRecord& piece, std::uint32_t openFlags) {
  std::uint64_t target = piece.size;
  const std::uint64_t unit = pieces.sectorSize;
  if ((openFlags & fileopen::FLAG_NO_BUFFERING) && unit > 1) target = (target + unit - 1) / unit * unit;
  return target;
}

// The error-log text of one sizing: the write path, then every failure so far.
class SizingLog {
 public:
  SizingLog(ErrorLog& log, const std::u16string& writePath, std::uint64_t target, std::uint32_t attributes,
            std::uint32_t openFlags)
      : log_(log), writePath_(writePath), target_(target), attributes_(attributes), openFlags_(openFlags) {}

  void Failed(const char* what, std::uint32_t error) {
    char line[160];
    std::snprintf(line, sizeof line, what, static_cast<unsigned>(target_ >> 32), static_cast<unsigned>(target_),
                  static_cast<unsigned>(error), static_cast<unsigned>(attributes_), static_cast<unsigned>(openFlags_));
    try {
      messages_ += AsciiToUtf16(line);
      ErrorLogAppend(log_, writePath_, messages_);
    } catch (const std::bad_alloc&) {
      // Logging is optional; the file stays as it is.
    }
  }

 private:
  ErrorLog& log_;
  const std::u16string& writePath_;
  std::u16string messages_;
  std::uint64_t target_;
  std::uint32_t attributes_;
  std::uint32_t openFlags_;
};

}  // namespace

void SizeShortPieceFile(HandlePieces& pieces, OsHandle file, const std::u16string& writePath, const PieceRecord& piece,
                        std::uint32_t openFlags) {
  OsLayer& os = Os();
  std::uint64_t size = 0;
  os.GetFileSize(file, &size);
  if (size > piece.size || piece.size - size < pieces.clusterSize) return;

  const bool overlapped = (openFlags & fileopen::FLAG_OVERLAPPED) != 0;
  if (WantsSparse(pieces, piece) && MarkSparse(pieces, file, overlapped) == 0) return;  // keeps its size

  std::uint32_t attributes = 0;
  os.GetFileAttributesOf(file, &attributes);
  if (attributes & fileopen::ATTRIBUTE_SPARSE) return;

  const std::uint64_t target = TargetSize(pieces, piece, openFlags);
  SizingLog log(*pieces.errorLog, writePath, target, attributes, openFlags);
  if (std::uint32_t result = os.SetFilePointer(file, target)) {
    // Setting the end at a pointer that did not move could cut the file short.
    log.Failed(" -- setfilepointer(%x:%x), err(%u), f(%x), o(%x)", result);
    return;
  }
  if (std::uint32_t result = os.SetEndOfFile(file))
    log.Failed(" -- setendoffile(filepointer -- %x:%x), err(%u), f(%x), o(%x)", result);
  LogPuts(*pieces.log, 2, "expand file");
  // One byte short of the end, as the valid-data mark has always been placed.
  std::uint32_t result = MarkValidData(*pieces.volume, file, target - 1);
  if (result != 0) log.Failed(" -- expand size(%x:%x - 1), err(%u), f(%x), o(%x)", result);
  LogPuts(*pieces.log, 2, "expand end");
}

}  // namespace orvane
