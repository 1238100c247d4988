// The completion port and thread start.
#include <pthread.h>

#include <cerrno>
#include <new>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/file_object.h"
#include "os/posix/port_object.h"
#include "os/posix/wait.h"

namespace orvane::posix {

namespace {

struct ThreadStart {
  OsThreadMain main;
  void* argument;
};

void* ThreadTrampoline(void* parameter) {
  // Copied and freed before main runs, so the heap record does not last as long as the thread
  // does.
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.main(start.argument);
  return nullptr;
}

}  // namespace

bool PacketSlot::Reserve() noexcept {
  // A second call keeps the room already taken, so a slot holds at most one node.
  if (reserved()) return true;
  try {
    node_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void PortObject::Post(PacketSlot& slot, const CompletionPacket& packet) noexcept {
  if (!slot.reserved()) return;
  slot.node_.front() = packet;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // splice relinks the slot's node instead of allocating one, which is what lets this overload
    // be noexcept. The slot is empty afterwards and must be reserved again before it can carry
    // another packet.
    packets_.splice(packets_.end(), slot.node_);
  }
  arrived_.notify_one();
}

std::uint32_t PortObject::Post(const CompletionPacket& packet) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back(packet);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  arrived_.notify_one();
  return 0;
}

std::uint32_t PortObject::Dequeue(std::uint32_t timeoutMs, CompletionPacket* packet) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!WaitUntilReady(arrived_, lock, timeoutMs, [this] { return closed_ || !packets_.empty(); }))
    return err::WAIT_TIMEOUT;
  // Tested before the queue is read, so a closed port hands out nothing, even a packet posted
  // after Closing cleared the list.
  if (closed_) return code::ABANDONED_WAIT_0;
  *packet = packets_.front();
  packets_.pop_front();
  return 0;
}

void PortObject::Closing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    packets_.clear();
  }
  // Every waiting thread has to see closed_, whereas a new packet serves one thread and needs only
  // notify_one.
  arrived_.notify_all();
}

std::uint32_t FileObject::Associate(std::shared_ptr<PortObject> port, std::uintptr_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A file that already has a port keeps it: the call fails and leaves both port and key as they
  // were.
  if (binding_.port) return err::INVALID_PARAMETER;
  binding_.port = std::move(port);
  binding_.key = key;
  // Set after port and key are in place. The acquire load in Binding pairs with this store, so a
  // file without a port is answered there without taking the lock.
  tied_.store(true, std::memory_order_release);
  return 0;
}

PortBinding FileObject::Binding() const {
  if (!tied_.load(std::memory_order_acquire)) return PortBinding{};
  std::lock_guard<std::mutex> lock(mutex_);
  return binding_;
}

std::uint32_t PosixOs::CreateCompletionPort(OsHandle* port) { return AddObject(NewObject<PortObject>(), port); }

std::uint32_t PosixOs::AssociateWithPort(OsHandle file, OsHandle port, std::uintptr_t key) {
  Ref<FileObject> f = Find<FileObject>(file);
  Ref<PortObject> p = Find<PortObject>(port);
  if (!f || !p) return err::INVALID_HANDLE;
  return f->Associate(p.Share(), key);
}

std::uint32_t PosixOs::DequeueCompletion(OsHandle port, std::uint32_t timeoutMs, std::uint32_t* bytes,
                                         std::uintptr_t* key, OsOverlapped** ov) {
  *bytes = 0;
  *key = 0;
  *ov = nullptr;
  Ref<PortObject> p = Find<PortObject>(port);
  if (!p) return err::INVALID_HANDLE;
  CompletionPacket packet;
  if (std::uint32_t result = p->Dequeue(timeoutMs, &packet)) return result;
  *bytes = packet.bytes;
  *key = packet.key;
  *ov = packet.ov;
  // A nonzero code here is the status stored in the packet, and the outputs are filled in. When
  // the handle or the wait fails instead, the function has returned earlier with *ov still null.
  return packet.status;
}

std::uint32_t PosixOs::PostCompletion(OsHandle port, std::uint32_t bytes, std::uintptr_t key, OsOverlapped* ov) {
  Ref<PortObject> p = Find<PortObject>(port);
  if (!p) return err::INVALID_HANDLE;
  CompletionPacket packet;
  packet.bytes = bytes;
  packet.key = key;
  packet.ov = ov;
  return p->Post(packet);
}

std::uint32_t PosixOs::StartThread(OsThreadMain main, void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{main, argument};
  if (!start) return err::NOT_ENOUGH_MEMORY;
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    // The thread's id is not kept, so nothing could join it; detached, it gives back its resources
    // when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // On success the record belongs to ThreadTrampoline, which may free it before this call even
    // returns. On failure no thread has started, and the record is deleted below.
    error = pthread_create(&thread, &attributes, ThreadTrampoline, start);
    pthread_attr_destroy(&attributes);
  }
  if (error == 0) return 0;
  delete start;
  // CreateThread reports a shortage of threads as a shortage of memory.
  return error == EAGAIN ? err::NOT_ENOUGH_MEMORY : Win32FromErrno(error);
}

}  // namespace orvane::posix
