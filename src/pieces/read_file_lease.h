// The one owner of a piece file a read goes through. Who else holds the file decides
// what happens when the read is done with it: a file opened for this read alone is
// closed; a kept read file stays the kept read files' (a read that failed on it lets the
// piece go, so the next read opens it afresh); the handle's current piece file stays in
// the handle for the next call, unless the read goes on to the next piece while a read
// on it is still in flight, when the lease takes it out of the handle and closes it.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

struct HandlePieces;
struct KeptReadFiles;

class ReadFileLease {
 public:
  ReadFileLease() = default;
  // A file opened for this read alone.
  static ReadFileLease Own(OsHandle file) { return ReadFileLease(file, Holder::READ, 0); }
  // A file the kept read files hold for the piece at `pieceStart`.
  static ReadFileLease Kept(OsHandle file, std::uint64_t pieceStart) {
    return ReadFileLease(file, Holder::KEPT, pieceStart);
  }
  // One of the handle's current piece files (`hFile`, `pFile` or the one-file form).
  static ReadFileLease InHandle(OsHandle file) { return ReadFileLease(file, Holder::HANDLE, 0); }

  ReadFileLease(ReadFileLease&& other) noexcept { *this = static_cast<ReadFileLease&&>(other); }
  ReadFileLease& operator=(ReadFileLease&& other) noexcept;
  ReadFileLease(const ReadFileLease&) = delete;
  ReadFileLease& operator=(const ReadFileLease&) = delete;
  ~ReadFileLease() { End(); }

  OsHandle File() const { return file_; }
  bool Valid() const { return IsValidHandle(file_); }
  bool IsKept() const { return holder_ == Holder::KEPT; }

  // The read stays in flight on the file while the handle opens the next piece: a
  // current piece file leaves the handle (whose next open would close it) and is the
  // lease's to close. Unless the file is kept: with no file of the piece left in the
  // handle, the folders tried for it no longer count, or the next piece's first folder
  // would be skipped.
  void TakeFromHandle(HandlePieces& pieces);
  // A read through the file failed: a kept piece is let go, its files closed, so the
  // next read opens it afresh instead of trusting a file that may have been cut or
  // replaced. The lease then holds nothing.
  void Failed(KeptReadFiles& keptFiles);
  // The read is done with the file: closed if the lease's own, else left to its holder.
  void End();

 private:
  enum class Holder { NONE, READ, KEPT, HANDLE };
  ReadFileLease(OsHandle file, Holder holder, std::uint64_t pieceStart)
      : file_(file), holder_(IsValidHandle(file) ? holder : Holder::NONE), pieceStart_(pieceStart) {}

  OsHandle file_ = OS_INVALID_HANDLE;
  Holder holder_ = Holder::NONE;
  std::uint64_t pieceStart_ = 0;
};

}  // namespace orvane
