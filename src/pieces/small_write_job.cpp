// Finishing a small whole write on the completion thread (trim, stamp, close), and the
// handle's tracker of writes in flight, first failure and spare buffer.
#include "pieces/small_write.h"
#include "pieces/write_failure.h"

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"

namespace orvane {

namespace {

void FinishCompletion(CompletionJob* job, std::uint32_t error, std::uint32_t bytes) noexcept {
  FinishSmallWriteJob(static_cast<SmallWriteJob*>(job), error, bytes);
}

}  // namespace

SmallWriteJob::SmallWriteJob() { finish = FinishCompletion; }

void SmallWriteTracker::Started() {
  MutexHold guard(mutex);
  ++inFlight;
}

void SmallWriteTracker::Finished(std::uint32_t error) {
  MutexHold guard(mutex);
  // Later failures are dropped: after 5, 0 and 112 the next wait returns 5 and the one after it 0.
  if (error != 0 && firstFailure == 0) firstFailure = error;
  if (--inFlight == 0) idle.NotifyAll();
}

std::uint32_t SmallWriteTracker::WaitAndTakeFailure() {
  MutexHold guard(mutex);
  idle.WaitUntil(mutex, [this] { return inFlight <= 0; });
  std::uint32_t failure = firstFailure;
  firstFailure = 0;
  return failure;
}

void SmallWriteTracker::WaitIdle() {
  // The common case, every read of a handle that writes no small pieces: no lock.
  if (inFlight.load(std::memory_order_acquire) <= 0) return;
  MutexHold guard(mutex);
  idle.WaitUntil(mutex, [this] { return inFlight <= 0; });
}

SmallWriteTracker::~SmallWriteTracker() {
  for (SpareBuffer& spare : spares)
    if (spare.buffer) Os().ReleaseMemory(spare.buffer, spare.size);
}

void* SmallWriteTracker::TakeSpareBuffer(std::size_t size, std::size_t* capacity) {
  // Spares that are too small are collected under the lock but released after it, so a slow
  // release holds up no other job. With spares of 64 and 128 KiB, a request for 100 KiB releases
  // the first and takes the second.
  SpareBuffer found, tooSmall[2];
  {
    MutexHold guard(mutex);
    for (std::size_t i = 0; i < 2; ++i) {
      if (!spares[i].buffer) continue;
      if (!found.buffer && spares[i].size >= size)
        found = spares[i];
      else if (spares[i].size < size)
        tooSmall[i] = spares[i];
      else
        continue;
      spares[i] = SpareBuffer();
    }
  }
  for (const SpareBuffer& spare : tooSmall)
    if (spare.buffer) Os().ReleaseMemory(spare.buffer, spare.size);
  *capacity = found.size;
  return found.buffer;
}

void SmallWriteTracker::KeepSpareBuffer(void* buffer, std::size_t size) {
  if (size <= SPARE_BUFFER_LIMIT) {
    MutexHold guard(mutex);
    for (SpareBuffer& spare : spares) {
      if (spare.buffer) continue;
      spare.buffer = buffer;
      spare.size = size;
      return;
    }
  }
  Os().ReleaseMemory(buffer, size);
}

// A FILETIME counts 100 ns ticks from 1601, so second 1 gives 116444736010000000.
std::uint64_t UnixSecondsToFileTime(std::uint32_t seconds) {
  return std::uint64_t(seconds) * 10000000ull + 116444736000000000ull;
}

void FinishSmallWriteJob(SmallWriteJob* job, std::uint32_t error, std::uint32_t bytes) noexcept {
  OsLayer& os = Os();
  if (job->completion) ReleaseSmallWriteSlot(*job->completion);
  if (error == 0 && bytes < job->writeSize) error = err::WRITE_FAULT;
  if (IsValidHandle(job->trimFile)) {
    if (error == 0) {
      os.SetFilePointer(job->trimFile, job->size);
      os.SetEndOfFile(job->trimFile);
    }
    os.CloseHandle(job->trimFile);
  }
  if (IsValidHandle(job->file)) {
    if (error == 0) {
      if (!IsValidHandle(job->trimFile) && bytes > job->size && job->endOfFileInfo)
        os.SetEndOfFileInfo(job->file, job->size);
      os.SetLastWriteTime(job->file, UnixSecondsToFileTime(static_cast<std::uint32_t>(job->time)));
    }
    os.CloseHandle(job->file);
  }
  // Without memory for the line the failure still reaches the handle below.
  if (error != 0 && job->errorLog) LogWriteFailure(*job->errorLog, job->path, error);
  if (job->buffer) {
    if (job->tracker)
      job->tracker->KeepSpareBuffer(job->buffer, job->bufferSize);
    else
      os.ReleaseMemory(job->buffer, job->bufferSize);
  }
  // The spare is in place before the handle hears that the job is done.
  if (job->tracker) job->tracker->Finished(error);
  delete job;
}

}  // namespace orvane
