#include "os/posix/write_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "os/posix/file_io.h"
#include "os/posix/overlapped.h"

namespace orvane::posix {

namespace {

struct Writer {
  std::mutex mutex;
  std::condition_variable queued;
  std::deque<PortWrite> writes;
  bool running = false;
};

// Never destroyed: the thread runs until the process ends.
Writer& TheWriter() {
  static Writer* const writer = new Writer();
  return *writer;
}

void* WriterMain(void*) {
  Writer& writer = TheWriter();
  for (;;) {
    PortWrite write;
    {
      std::unique_lock<std::mutex> lock(writer.mutex);
      writer.queued.wait(lock, [&writer] { return !writer.writes.empty(); });
      write = std::move(writer.writes.front());
      writer.writes.pop_front();
    }
    CarryOut(write);
  }
  return nullptr;
}

// Called with the writer's lock held.
bool StartWriter(Writer& writer) {
  if (writer.running) return true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  writer.running = pthread_create(&thread, &attributes, WriterMain, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  return writer.running;
}

}  // namespace

void CarryOut(const PortWrite& write) {
  std::uint32_t done = 0;
  std::uint32_t status = write.file->TransferAt(write.offset, const_cast<void*>(write.buffer), write.count,
                                               true, &done);
  FinishOverlapped(write.ov, status, done, write.event.get());
  PostToBinding(write.binding, write.ov, status, done);
}

bool HandToWriter(const PortWrite& write) {
  Writer& writer = TheWriter();
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    if (!StartWriter(writer)) return false;
    try {
      writer.writes.push_back(write);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  writer.queued.notify_one();
  return true;
}

}  // namespace orvane::posix
