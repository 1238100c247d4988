// The completion thread's loop: each round finishes one completion's job or expires
// parked entries, until the port's owner stops it.
#include "registry/completion_thread.h"

#include "os/os.h"
#include "registry/completion_job.h"
#include "registry/completion_port.h"
#include "registry/completion_round.h"
#include "registry/content_registry.h"

namespace orvane {

constexpr std::uint32_t QUIET_MS = 5000;

void CompletionRound(OsHandle port, ContentRegistry* registry) {
  std::uint32_t bytes = 0;
  std::uintptr_t key = 0;
  OsOverlapped* overlapped = nullptr;
  std::uint32_t result = Os().DequeueCompletion(port, QUIET_MS, &bytes, &key, &overlapped);
  if (key == SMALL_WRITE_KEY && overlapped) {
    auto* job = reinterpret_cast<CompletionJob*>(overlapped);
    job->finish(job, result, bytes);
    return;
  }
  // A wait that failed without a packet would return at once; wait out the quiet time
  // instead of spinning.
  if (!overlapped && result != err::WAIT_TIMEOUT && result != 0) Os().Sleep(QUIET_MS);
  if (registry) ExpireIdle(*registry);
}

void CompletionThreadMain(void* completionPort) {
  CompletionPort& completion = *static_cast<CompletionPort*>(completionPort);
  const OsHandle port = completion.port;
  while (!completion.stopping.load()) {
    // A round takes no memory it cannot do without; should one throw all the same, the
    // thread must go on rather than end the host.
    try {
      CompletionRound(port, completion.registry);
    } catch (...) {
    }
  }
  MutexHold guard(completion.threadMutex);
  completion.threadRunning = false;
  completion.threadEnded.NotifyAll();
}

}  // namespace orvane
