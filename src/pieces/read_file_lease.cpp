// The read file lease: closing, keeping or leaving in the handle the file a read used.
#include "pieces/read_file_lease.h"

#include "pieces/handle_pieces.h"
#include "pieces/kept_read_files.h"

namespace orvane {

ReadFileLease& ReadFileLease::operator=(ReadFileLease&& other) noexcept {
  if (this != &other) {
    End();
    file_ = other.file_;
    holder_ = other.holder_;
    pieceStart_ = other.pieceStart_;
    other.file_ = OS_INVALID_HANDLE;
    other.holder_ = Holder::NONE;
  }
  return *this;
}

void ReadFileLease::TakeFromHandle(HandlePieces& pieces) {
  if (holder_ == Holder::NONE || holder_ == Holder::KEPT) return;
  if (holder_ == Holder::READ) {
    // Opened for the read alone: the handle's files are left as they are.
  } else if (file_ == pieces.hFile) {
    pieces.hFile = OS_INVALID_HANDLE;
    holder_ = Holder::READ;
  } else if (file_ == pieces.pFile) {
    pieces.pFile = OS_INVALID_HANDLE;
    pieces.pFileWritable = false;
    holder_ = Holder::READ;
  }
  if (!IsValidHandle(pieces.hFile) && !IsValidHandle(pieces.PSideFile())) {
    pieces.triedLocations = 0;
    pieces.currentPieceStart = 0;
  }
}

void ReadFileLease::Failed(KeptReadFiles& keptFiles) {
  if (holder_ != Holder::KEPT) return;
  file_ = OS_INVALID_HANDLE;
  holder_ = Holder::NONE;
  DropKeptPiece(keptFiles, pieceStart_);
}

void ReadFileLease::End() {
  if (holder_ == Holder::READ) Os().CloseHandle(file_);
  file_ = OS_INVALID_HANDLE;
  holder_ = Holder::NONE;
}

}  // namespace orvane
