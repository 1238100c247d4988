#include "pieces/small_write_job.h"

#include <string>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"

namespace orvane {

namespace {

void FinishCompletion(CompletionJob* job, std::uint32_t error, std::uint32_t bytes) {
  FinishSmallWriteJob(static_cast<SmallWriteJob*>(job), error, bytes);
}

}  // namespace

SmallWriteJob::SmallWriteJob() { finish = FinishCompletion; }

void SmallWriteTracker::Started() {
  std::lock_guard<std::mutex> guard(mutex);
  ++inFlight;
}

void SmallWriteTracker::Finished(std::uint32_t error) {
  std::lock_guard<std::mutex> guard(mutex);
  if (error != 0 && firstFailure == 0) firstFailure = error;
  if (--inFlight == 0) idle.notify_all();
}

std::uint32_t SmallWriteTracker::WaitAndTakeFailure() {
  std::unique_lock<std::mutex> guard(mutex);
  idle.wait(guard, [this] { return inFlight <= 0; });
  std::uint32_t failure = firstFailure;
  firstFailure = 0;
  return failure;
}

void SmallWriteTracker::WaitIdle() {
  std::unique_lock<std::mutex> guard(mutex);
  idle.wait(guard, [this] { return inFlight <= 0; });
}

std::uint64_t UnixSecondsToFileTime(std::uint32_t seconds) {
  return std::uint64_t(seconds) * 10000000ull + 116444736000000000ull;
}

void FinishSmallWriteJob(SmallWriteJob* job, std::uint32_t error, std::uint32_t bytes) {
  const VolumeFunctions& volume = TheVolumeFunctions();
  OsLayer& os = Os();
  ReleaseSmallWriteSlot();
  if (IsValidHandle(job->file)) {
    std::uint64_t fileTime = UnixSecondsToFileTime(static_cast<std::uint32_t>(job->time));
    if (IsValidHandle(job->trimFile)) {
      os.SetFilePointer(job->trimFile, job->size);
      os.SetEndOfFile(job->trimFile);
      os.CloseHandle(job->trimFile);
    } else if (bytes > job->size && volume.setFileInformationByHandle) {
      volume.setFileInformationByHandle(job->file, job->size);
    }
    // A failed file must never look finished, so it keeps the time of its failure.
    if (error == 0) os.SetLastWriteTime(job->file, fileTime);
    os.CloseHandle(job->file);
  }
  if (error != 0) {
    std::string message = " -- write err(" + std::to_string(error) + ")!";
    ErrorLogAppend(job->path + AsciiToUtf16(message.c_str()));
  }
  if (job->tracker) job->tracker->Finished(error);
  if (job->buffer) os.ReleaseMemory(job->buffer, job->bufferSize);
  delete job;
}

}  // namespace orvane
