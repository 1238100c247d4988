// Small writes: a small piece written whole from its start goes out as one
// asynchronous write (WriteSmallPieceWhole, issued by the piece strategies of
// pieces/write_out.h), which the completion thread finishes (FinishSmallWriteJob: trim
// to the true size, stamp the piece time, close). The handle's tracker knows which are
// in flight and the first that failed. Issuing is in small_write.cpp, finishing in
// small_write_job.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "diag/error_log.h"
#include "os/os.h"
#include "os/sync.h"
#include "registry/completion_job.h"
#include "registry/completion_port.h"

namespace orvane {

struct HandlePieces;
struct PieceRecord;

// Writes `length` bytes as the whole content of a small piece with one asynchronous
// write finished by the completion thread. IO_PENDING (997) when issued; else a code.
std::uint32_t WriteSmallPieceWhole(HandlePieces& pieces, const std::u16string& relativePath, const PieceRecord& piece,
                                   const void* data, std::uint32_t length);

// Per-handle record of small writes in flight and of the first one that failed;
// shared by the handle and each of its jobs, so it outlives a handle closed early.
// It also keeps the buffers of the handle's last finished jobs for its next ones: fresh
// memory for every piece costs a page fault per page, and each release stalls every
// thread of the process while their address translations are flushed.
struct SmallWriteTracker {
  Mutex mutex;
  ConditionVariable idle;
  // Changed under the lock; read without it by a wait that finds nothing in flight.
  std::atomic<std::int32_t> inFlight{0};
  std::uint32_t firstFailure = 0;
  // Page-aligned, from the virtual-memory allocator, any contents. Two: the host may
  // prepare the next piece before the completion thread gives back the last one.
  struct SpareBuffer {
    void* buffer = nullptr;
    std::size_t size = 0;
  };
  SpareBuffer spares[2];

  SmallWriteTracker() = default;
  SmallWriteTracker(const SmallWriteTracker&) = delete;
  SmallWriteTracker& operator=(const SmallWriteTracker&) = delete;
  ~SmallWriteTracker();

  void Started();
  void Finished(std::uint32_t error);
  // Waits until no job is in flight; returns the first failure and forgets it.
  std::uint32_t WaitAndTakeFailure();
  // Waits until no job is in flight; the failure stays for the next flush to report.
  void WaitIdle();
  // A spare buffer of at least `size` bytes (its size in `*capacity`), else null; the
  // spares too small for it are released.
  void* TakeSpareBuffer(std::size_t size, std::size_t* capacity);
  // Keeps a finished job's buffer as a spare, or releases it when both places are taken.
  void KeepSpareBuffer(void* buffer, std::size_t size);
};

// Buffers larger than this are never kept as a spare.
constexpr std::size_t SPARE_BUFFER_LIMIT = 4 * 1024 * 1024;

// Its completion is finished by FinishSmallWriteJob.
struct SmallWriteJob : CompletionJob {
  SmallWriteJob();

  OsHandle file = 0;            // tied to the completion port under SMALL_WRITE_KEY
  std::uint32_t size = 0;       // the piece's true length
  std::uint32_t writeSize = 0;  // bytes the write was given: size, or whole sectors
  std::uint64_t time = 0;       // piece time in seconds; turned into a FILETIME when finished
  OsHandle trimFile = 0;        // buffered handle that cuts an unbuffered file back, or 0
  void* buffer = nullptr;       // page-aligned, from the virtual-memory allocator
  std::size_t bufferSize = 0;
  std::u16string path;  // for the error log
  std::shared_ptr<SmallWriteTracker> tracker;
  CompletionPort* completion = nullptr;  // whose write slot the job holds
  ErrorLog* errorLog = nullptr;          // where a failure is told
  bool endOfFileInfo = false;            // the system can cut the end of file by handle
};

// FILETIME of a time in seconds since 1970.
std::uint64_t UnixSecondsToFileTime(std::uint32_t seconds);

// Finishes a dequeued job: `error` is the completion's result, `bytes` its count; a
// write that moved fewer bytes than it was given failed (WRITE_FAULT without a code of
// its own). A failed file is neither trimmed nor stamped, so it never looks finished.
// Frees the job and its buffer. Takes no memory: it never throws.
void FinishSmallWriteJob(SmallWriteJob* job, std::uint32_t error, std::uint32_t bytes) noexcept;

}  // namespace orvane
