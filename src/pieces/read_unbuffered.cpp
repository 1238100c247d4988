// Reads for handles opened unbuffered: whole units straight into the host's buffer, the
// last partial unit through an aligned bounce buffer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pieces/handle_pieces.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/read_folders.h"
#include "pieces/read_open.h"
#include "pieces/read_unbuffered.h"

namespace orvane {

namespace {

// Unbuffered reads go in these units (not the volume's sector size).
constexpr std::uint32_t READ_UNIT = 512;
// Alignment of the bounce buffer, enough for any sector size.
constexpr std::size_t BOUNCE_ALIGNMENT = 4096;

// One overlapped read, waited for. The end of the file is not a failure: it only
// brings fewer bytes.
std::uint32_t ReadAndWait(HandlePieces& pieces, OsHandle file, void* buffer, std::uint32_t count, std::uint64_t offset,
                          std::uint32_t* arrived) {
  OsLayer& os = Os();
  *arrived = 0;
  if (count == 0) return 0;
  OsOverlapped overlapped{};
  overlapped.SetOffset(offset);
  overlapped.event = pieces.ioEvent;
  std::uint32_t result = os.ReadOverlapped(file, buffer, count, &overlapped);
  if (result == 0 || result == err::IO_PENDING) result = os.GetOverlappedResult(file, &overlapped, arrived, true);
  if (result == err::HANDLE_EOF) {
    *arrived = 0;
    return 0;
  }
  return result;
}

// The last partial unit goes through an aligned buffer of a whole unit, so the read
// never writes past the end of the host's buffer.
std::uint32_t ReadPartialUnit(HandlePieces& pieces, OsHandle file, std::uint8_t* out, std::uint32_t count,
                              std::uint64_t offset, std::uint32_t* arrived) {
  *arrived = 0;
  std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[READ_UNIT + BOUNCE_ALIGNMENT]);
  if (!storage) return err::NOT_ENOUGH_MEMORY;
  const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(storage.get());
  std::uint8_t* bounce = storage.get() + ((BOUNCE_ALIGNMENT - raw % BOUNCE_ALIGNMENT) % BOUNCE_ALIGNMENT);
  std::uint32_t got = 0;
  if (std::uint32_t result = ReadAndWait(pieces, file, bounce, READ_UNIT, offset, &got)) return result;
  *arrived = std::min(got, count);
  std::memcpy(out, bounce, *arrived);
  return 0;
}

// The n bytes at `offset`: the whole units straight into `out`, the rest through a
// bounce buffer.
std::uint32_t ReadUnits(HandlePieces& pieces, OsHandle file, std::uint8_t* out, std::uint32_t n, std::uint64_t offset,
                        std::uint32_t* arrived) {
  const std::uint32_t whole = n - n % READ_UNIT;
  std::uint32_t result = ReadAndWait(pieces, file, out, whole, offset, arrived);
  if (result == 0 && *arrived == whole && whole < n) {
    std::uint32_t tail = 0;
    result = ReadPartialUnit(pieces, file, out + whole, n - whole, offset + whole, &tail);
    *arrived += tail;
  }
  return result;
}

// Bytes of the n at `offset` that the file holds; all of them when its size cannot be had.
std::uint32_t HeldBytes(OsHandle file, std::uint64_t offset, std::uint32_t n) {
  std::uint64_t size = 0;
  if (Os().GetFileSize(file, &size) != 0) return n;
  return offset >= size ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, size - offset));
}

}  // namespace

std::uint32_t ReadUnbuffered(HandlePieces& pieces, std::uint64_t& position, void* buffer, std::uint32_t count,
                             std::uint32_t* done) {
  const PieceRecord* piece = FindPiece(*pieces.entry, position);
  if (!piece) return 0;
  std::u16string relativePath;
  AppendPiecePath(relativePath, *piece);
  // Unbuffered reads open as pending bytes do and read through the p folder's file when
  // they have one; the one-file form is not read this way.
  const std::uint32_t opened = OpenPieceForRead(pieces, relativePath, true, piece->start);
  FolderFacts facts;
  facts.pending = true;
  const OsHandle file = ChosenSide(ReadFolderOrder(facts), pieces.hFile, pieces.pFile);
  if (!IsValidHandle(file)) return opened;

  const std::uint64_t offset = position - piece->start;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, piece->size - offset));
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t arrived = 0;
  std::uint32_t result = ReadUnits(pieces, file, out, n, offset, &arrived);
  // Fewer bytes than the file holds there: read once more (whole: unbuffered reads
  // start on a unit), then give up rather than pass old bytes off as zeros.
  if (result == 0 && arrived < n && arrived < HeldBytes(file, offset, n)) {
    result = ReadUnits(pieces, file, out, n, offset, &arrived);
    if (result == 0 && arrived < HeldBytes(file, offset, n)) result = err::READ_FAULT;
  }
  if (result != 0) {
    ClosePieceHandles(pieces);
    return result;
  }
  // A piece file shorter than its piece reads as zeros.
  std::memset(out + arrived, 0, n - arrived);
  position += n;
  *done += n;
  return 0;
}

}  // namespace orvane
