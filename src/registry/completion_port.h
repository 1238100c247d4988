// The completion port of the process, the thread that serves it, and the one slot
// for a small whole-file write handed to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

namespace orvane {

struct CompletionPort {
  OsHandle port = OS_INVALID_HANDLE;                // invalid until made, or when that failed
  std::atomic<std::int32_t> pendingSmallWrites{0};  // small writes issued and not yet finished
};

// The one instance; never destroyed, since its thread runs until the process ends.
CompletionPort& TheCompletionPort();

// Makes the port and starts the completion thread on it; the port stays invalid when
// either fails. Called once, by the start-up.
void MakeCompletionPort();

// Blocks while another small write of the process is outstanding.
void AwaitSmallWriteSlot();
// Gives back the slot a job took (lowers `pendingSmallWrites`) and wakes the writers
// waiting for it. The completion thread does it for every job it finishes.
void ReleaseSmallWriteSlot();

}  // namespace orvane
