#include "registry/completion_port.h"

#include <condition_variable>
#include <mutex>

#include "os/immortal.h"
#include "registry/completion_thread.h"

namespace orvane {

namespace {

struct SlotSignal {
  std::mutex mutex;
  std::condition_variable freed;
};

SlotSignal& TheSlotSignal() { return Immortal<SlotSignal>(); }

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
  SlotSignal& signal = TheSlotSignal();
  std::lock_guard<std::mutex> guard(signal.mutex);
  TheCompletionPort().pendingSmallWrites.fetch_sub(1);
  signal.freed.notify_all();
}

void AwaitSmallWriteSlot() {
  SlotSignal& signal = TheSlotSignal();
  std::unique_lock<std::mutex> guard(signal.mutex);
  signal.freed.wait(guard, [] { return TheCompletionPort().pendingSmallWrites.load() <= 0; });
}

}  // namespace orvane
