// A whole small piece written by one asynchronous write that the completion thread
// finishes: trim to the true size, stamp the piece time, close.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "os/os.h"
#include "registry/completion_job.h"

namespace orvane {

// Per-handle record of small writes in flight and of the first one that failed;
// shared by the handle and each of its jobs, so it outlives a handle closed early.
struct SmallWriteTracker {
  std::mutex mutex;
  std::condition_variable idle;
  std::int32_t inFlight = 0;
  std::uint32_t firstFailure = 0;

  void Started();
  void Finished(std::uint32_t error);
  // Waits until no job is in flight; returns the first failure and forgets it.
  std::uint32_t WaitAndTakeFailure();
  // Waits until no job is in flight; the failure stays for the next flush to report.
  void WaitIdle();
};

// Its completion is finished by FinishSmallWriteJob.
struct SmallWriteJob : CompletionJob {
  SmallWriteJob();

  OsHandle file = 0;                  // tied to the completion port under SMALL_WRITE_KEY
  std::uint32_t size = 0;             // the piece's true length
  std::uint32_t writeSize = 0;        // bytes the write was given: size, or whole sectors
  std::uint64_t time = 0;             // piece time in seconds; turned into a FILETIME when finished
  OsHandle trimFile = 0;              // buffered handle that cuts an unbuffered file back, or 0
  void* buffer = nullptr;             // page-aligned, from the virtual-memory allocator
  std::size_t bufferSize = 0;
  std::u16string path;                // for the error log
  std::shared_ptr<SmallWriteTracker> tracker;
};

// FILETIME of a time in seconds since 1970.
std::uint64_t UnixSecondsToFileTime(std::uint32_t seconds);

// Finishes a dequeued job: `error` is the completion's result, `bytes` its count; a
// write that moved fewer bytes than it was given failed (WRITE_FAULT without a code of
// its own). A failed file is neither trimmed nor stamped, so it never looks finished.
// Frees the job and its buffer. Takes no memory: it never throws.
void FinishSmallWriteJob(SmallWriteJob* job, std::uint32_t error, std::uint32_t bytes) noexcept;

}  // namespace orvane
