// Making the completion port and starting its thread, stopping it at teardown, and the
// small whole write slot the writers wait on.
#include "registry/completion_port.h"

#include "registry/completion_thread.h"

namespace orvane {

CompletionPort::~CompletionPort() {
  {
    MutexHold guard(threadMutex);
    if (threadRunning) {
      stopping.store(true);
      // A packet without an overlapped record ends the thread's wait at once. Straight to
      // the platform: the stop must not depend on a test layer's fault rules.
      PlatformOs().PostCompletion(port, 0, 0, nullptr);
      threadEnded.WaitUntil(threadMutex, [this] { return !threadRunning; });
    }
  }
  if (IsValidHandle(port)) Os().CloseHandle(port);
}

void MakeCompletionPort(CompletionPort& completion, ContentRegistry& registry) {
  OsHandle port = OS_INVALID_HANDLE;
  if (Os().CreateCompletionPort(&port) != 0) {
    completion.port = OS_INVALID_HANDLE;
    return;
  }
  completion.port = port;
  completion.registry = &registry;
  MutexHold guard(completion.threadMutex);
  completion.threadRunning = true;
  if (Os().StartThread(CompletionThreadMain, &completion) != 0) {
    completion.threadRunning = false;
    Os().CloseHandle(port);
    completion.port = OS_INVALID_HANDLE;
  }
}

void ReleaseSmallWriteSlot(CompletionPort& completion) {
  MutexHold guard(completion.slotMutex);
  completion.pendingSmallWrites.fetch_sub(1);
  completion.slotFreed.NotifyAll();
}

void AwaitSmallWriteSlot(CompletionPort& completion) {
  MutexHold guard(completion.slotMutex);
  completion.slotFreed.WaitUntil(completion.slotMutex, [&] { return completion.pendingSmallWrites.load() <= 0; });
}

}  // namespace orvane
