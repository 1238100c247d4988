#include "registry/completion_port.h"

#include "os/immortal.h"
#include "os/sync.h"
#include "registry/completion_thread.h"

namespace orvane {

namespace {

// Constant-initialised: ready before any code of the module runs.
struct SlotSignal {
  Mutex mutex;
  ConditionVariable freed;
};

SlotSignal theSlotSignal;

}  // namespace

CompletionPort& TheCompletionPort() { return Immortal<CompletionPort>(); }

void MakeCompletionPort() {
  CompletionPort& completion = TheCompletionPort();
  OsHandle port = OS_INVALID_HANDLE;
  if (Os().CreateCompletionPort(&port) != 0) {
    completion.port = OS_INVALID_HANDLE;
    return;
  }
  completion.port = port;
  if (Os().StartThread(CompletionThreadMain, nullptr) != 0) {
    Os().CloseHandle(port);
    completion.port = OS_INVALID_HANDLE;
  }
}

void ReleaseSmallWriteSlot() {
  SlotSignal& signal = theSlotSignal;
  MutexHold guard(signal.mutex);
  TheCompletionPort().pendingSmallWrites.fetch_sub(1);
  signal.freed.NotifyAll();
}

void AwaitSmallWriteSlot() {
  SlotSignal& signal = theSlotSignal;
  MutexHold guard(signal.mutex);
  signal.freed.WaitUntil(signal.mutex, [] { return TheCompletionPort().pendingSmallWrites.load() <= 0; });
}

}  // namespace orvane
