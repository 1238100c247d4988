// The unbuffered piece strategy: parts written in whole sectors through an aligned
// buffer, partial edge sectors read back first, the file cut back to its piece size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "description/content_entry.h"
#include "diag/log_client.h"
#include "pieces/handle_pieces.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/piece_paths.h"
#include "pieces/piece_walk.h"
#include "pieces/write_out.h"

namespace orvane {

namespace {

// Bytes of the sector at `offset` that the file holds, 0 when it starts past the end.
std::uint32_t HeldBytes(std::uint64_t fileSize, std::uint64_t offset, std::uint32_t size) {
  if (offset >= fileSize) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, fileSize - offset));
}

// Reads the sector at `offset` back into `sector`. Bytes past the end of the file do
// not exist yet and read as zeros. A read that brings fewer bytes than the file holds
// there is tried once more, whole (an unbuffered read must start on a sector); if it
// falls short again the old bytes are unknown, and writing the sector would put zeros
// over them: READ_FAULT. Any other failure is the caller's to report.
std::uint32_t ReadSectorBack(OsHandle file, std::uint64_t offset, std::uint8_t* sector, std::uint32_t size) {
  OsLayer& os = Os();
  std::uint32_t got = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    got = 0;
    std::uint32_t code = os.ReadAt(file, offset, sector, size, &got);
    if (code == err::HANDLE_EOF) {
      code = 0;
      got = 0;
    }
    if (code != 0) return code;
    if (got >= size) return 0;
    std::uint64_t fileSize = 0;
    if (std::uint32_t sizeCode = os.GetFileSize(file, &fileSize)) return sizeCode;
    if (got >= HeldBytes(fileSize, offset, size)) {
      std::memset(sector + got, 0, size - got);
      return 0;
    }
  }
  return err::READ_FAULT;
}

// A whole-sector write that went past the piece's end: the file is cut back to the
// piece size through a second, buffered handle. Failures only leave the file longer.
void CutBackToPieceSize(const HandlePieces& pieces, const PiecePart& part) {
  OsLayer& os = Os();
  OsHandle file = OS_INVALID_HANDLE;
  if (os.OpenFile(PieceFilePath(pieces.entry->p, part.relativePath),
                  fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                  fileopen::OPEN_EXISTING, fileopen::FLAG_OPEN_REPARSE_POINT, &file) != 0)
    return;
  if (os.SetFilePointer(file, part.piece.size) == 0) os.SetEndOfFile(file);
  os.CloseHandle(file);
}

class UnbufferedStrategy final : public PieceStrategy {
 public:
  std::uint32_t Alignment(const HandlePieces& pieces) const override { return pieces.sectorSize; }

  void Trace(LogClient& log, std::uint32_t offset, std::uint32_t length, std::uint32_t pieceSize) const override {
    LogPrintf(log, 2, "w(n) %x(o), %x(l), %x", offset, length, pieceSize);
  }

  // Writes whole sectors: the first and the last sector that the part touches only in
  // part are read back first, so their other bytes keep their values.
  std::uint32_t WritePart(HandlePieces& pieces, const PiecePart& part, RunWorkspace& workspace) const override {
    const std::uint32_t s = pieces.sectorSize != 0 ? pieces.sectorSize : 1;
    const std::uint64_t head = part.offset % s;
    const std::uint64_t aoff = part.offset - head;
    const std::uint64_t total = head + part.length;
    const std::uint64_t tail = total % s;
    const std::uint64_t length64 = tail != 0 ? total - tail + s : total;
    if (length64 > UINT32_MAX) return WriteFailed(*pieces.errorLog, part, aoff, UINT32_MAX, err::INVALID_PARAMETER);
    const std::uint32_t length = static_cast<std::uint32_t>(length64);

    std::uint8_t* a = Workspace(workspace, length, s);
    if (!a) return WriteFailed(*pieces.errorLog, part, aoff, length, err::NOT_ENOUGH_MEMORY);
    const OsHandle file = pieces.pFile;
    if (head != 0) {
      if (std::uint32_t code = ReadSectorBack(file, aoff, a, s)) {
        LogPieceFailure(*pieces.errorLog, part.relativePath, " -- read 1st-sector(:%x), err(%u)!",
                        static_cast<unsigned>(aoff), code);
        return code;
      }
    }
    std::memcpy(a + head, part.source, part.length);
    if (tail != 0 && aoff + total < part.piece.size) {
      const std::uint64_t last = total - tail;  // the last sector, relative to aoff
      // A first sector that is also the last has been read back already.
      if (head == 0 || last != 0) {
        if (std::uint32_t code = ReadSectorBack(file, aoff + last, a + last, s)) {
          LogPieceFailure(*pieces.errorLog, part.relativePath, " -- read last-sector(:%x), err(%u)!",
                          static_cast<unsigned>(aoff + last), code);
          return code;
        }
        // The read covered new bytes as well: put them back over it.
        if (last == 0) {
          std::memcpy(a + head, part.source, part.length);
        } else {
          std::memcpy(a + last, part.source + part.length - tail, static_cast<std::size_t>(tail));
        }
      }
    }

    std::uint32_t written = 0;
    std::uint32_t code = Os().WriteAt(file, aoff, a, length, &written);
    if (code == 0 && written < length) code = err::WRITE_FAULT;
    if (code != 0) {
      ClosePieceHandles(pieces);
      return WriteFailed(*pieces.errorLog, part, aoff, length, code);
    }
    if (tail != 0 && aoff + total >= part.piece.size) CutBackToPieceSize(pieces, part);
    pieces.pieceWritten += part.length;
    return 0;
  }

 private:
  static std::uint32_t WriteFailed(ErrorLog& log, const PiecePart& part, std::uint64_t aoff, std::uint32_t length,
                                   std::uint32_t code) {
    LogPieceFailure(log, part.relativePath, " -- write(:%x -- %u), err(%u)!", static_cast<unsigned>(aoff), length,
                    code);
    return code;
  }

  // A buffer aligned to the sector size with room for `bytes`; it grows with the parts
  // of the call and is reused between them. Null when memory runs out.
  static std::uint8_t* Workspace(RunWorkspace& workspace, std::uint32_t bytes, std::uint32_t s) {
    if (bytes > SIZE_MAX - s) return nullptr;
    const std::size_t need = std::size_t(bytes) + s;
    if (workspace.capacity < need) {
      workspace.storage.reset(new (std::nothrow) std::uint8_t[need]);
      workspace.capacity = workspace.storage ? need : 0;
      if (!workspace.storage) return nullptr;
    }
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(workspace.storage.get());
    return workspace.storage.get() + (s - address % s) % s;
  }
};

}  // namespace

const WriteOutStrategy& UnbufferedWriteOut() {
  static const UnbufferedStrategy strategy{};
  return strategy;
}

}  // namespace orvane
