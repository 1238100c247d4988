// The per-open object: what is the handle's own (its position, lock and whether the
// open steps failed) and the state each layer keeps for it; the content's id and
// entry sit with the piece state, which names its files by them.
#pragma once

#include <cstdint>

#include "cache/write_back.h"
#include "description/open_fault.h"
#include "os/sync.h"
#include "pieces/handle_pieces.h"

namespace orvane {

struct Process;

struct OpenHandle {
  Process* process = nullptr;  // whose state the handle uses, set by the open
  std::uint64_t position = 0;
  Mutex lock;
  OpenFault openFailure;  // kind NONE unless the open steps found the content unusable for this handle
  HandlePieces pieces;
  WriteBack writeBack;

  bool HasWriteAccess() const { return pieces.HasWriteAccess(); }
  bool InSingleFileMode() const { return pieces.InSingleFileMode(); }
};

}  // namespace orvane
