// A completion port, the thread that serves it, and the one slot for a small
// whole-file write handed to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"
#include "os/sync.h"

namespace orvane {

struct ContentRegistry;

// The process's owner (api/process.h) holds the module's, whose thread runs until the
// process ends; a test makes its own, or uses one without a port or thread at all.
struct CompletionPort {
  CompletionPort() noexcept = default;
  // Stops the thread (it finishes the round it is in) and closes the port.
  ~CompletionPort();
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  OsHandle port = OS_INVALID_HANDLE;                // invalid until made, or when that failed
  std::atomic<std::int32_t> pendingSmallWrites{0};  // small writes issued and not yet finished
  Mutex slotMutex;
  ConditionVariable slotFreed;

  // The thread's: the registry whose parked entries its quiet rounds expire, and its end.
  ContentRegistry* registry = nullptr;
  std::atomic<bool> stopping{false};
  bool threadRunning = false;  // under threadMutex
  Mutex threadMutex;
  ConditionVariable threadEnded;
};

// Makes the port and starts the completion thread on it, expiring `registry`'s parked
// entries; the port stays invalid when either fails. Called once, by the start-up.
void MakeCompletionPort(CompletionPort& completion, ContentRegistry& registry);

// Blocks while another small write of the process is outstanding.
void AwaitSmallWriteSlot(CompletionPort& completion);
// Gives back the slot a job took (lowers `pendingSmallWrites`) and wakes the writers
// waiting for it. The completion thread does it for every job it finishes.
void ReleaseSmallWriteSlot(CompletionPort& completion);

}  // namespace orvane
