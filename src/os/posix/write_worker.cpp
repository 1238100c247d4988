// The writer thread's queue: started on first use, each write carried out and its
// completion posted to the file's port.
#include "os/posix/write_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <new>

#include "os/immortal.h"
#include "os/posix/file_io.h"
#include "os/posix/overlapped.h"

namespace orvane::posix {

namespace {

struct Writer {
  std::mutex mutex;
  std::condition_variable queued;
  std::list<PortWrite> writes;
  bool running = false;
};

// Never destroyed: the thread runs until the process ends.
Writer& TheWriter() { return Immortal<Writer>(); }

// Takes no memory: each write arrives in its own list node with its packet's room.
void* WriterMain(void*) {
  Writer& writer = TheWriter();
  for (;;) {
    std::list<PortWrite> next;
    {
      std::unique_lock<std::mutex> lock(writer.mutex);
      writer.queued.wait(lock, [&writer] { return !writer.writes.empty(); });
      next.splice(next.end(), writer.writes, writer.writes.begin());
    }
    CarryOut(next.front());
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

void CarryOut(PortWrite& write) noexcept {
  std::uint32_t done = 0;
  std::uint32_t status =
      write.file->TransferAt(write.offset, const_cast<void*>(write.buffer), write.count, true, &done);
  FinishOverlapped(write.ov, status, done, write.event.get());
  PostToBinding(write.binding, write.ov, status, done, write.slot);
}

bool HandToWriter(PortWrite& write) {
  Writer& writer = TheWriter();
  std::list<PortWrite> node;
  try {
    node.emplace_back();  // the node first, so a shortage leaves `write` untouched
  } catch (const std::bad_alloc&) {
    return false;
  }
  node.front() = std::move(write);
  {
    std::lock_guard<std::mutex> lock(writer.mutex);
    if (!StartWriter(writer)) {
      write = std::move(node.front());
      return false;
    }
    writer.writes.splice(writer.writes.end(), node);
  }
  writer.queued.notify_one();
  return true;
}

}  // namespace orvane::posix
