// Overlapped file operations. Reads and writes on files without a port complete at
// once; so does a buffered write on a file tied to a port, which only copies into the
// page cache: handing it to another thread would cost two thread switches for nothing.
// A tied write that may wait for the device (unbuffered or write-through) goes to the
// writer thread (write_worker.cpp), so the thread that issued it never waits for it.
#include "os/posix/overlapped.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "os/immortal.h"
#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/file_io.h"
#include "os/posix/wait.h"
#include "os/posix/write_worker.h"

namespace orvane::posix {

namespace {

// One lock for every waiter on a record's outcome. An operation that ends with nobody
// waiting takes no lock: a read that completes at once is the usual case, and its
// issuer only looks at the outcome afterwards.
struct Completions {
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<int> waiters{0};
};

// Never destroyed; made without heap memory, so the writer thread cannot fail on it.
Completions& TheCompletions() { return Immortal<Completions>(); }

// Sequentially consistent, as the waiter count is: a finisher that sees no waiter and a
// waiter that sees the operation still in flight cannot both happen.
std::uintptr_t LoadStatus(const OsOverlapped* ov) { return __atomic_load_n(&ov->internal, __ATOMIC_SEQ_CST); }

// A failure before the operation got under way: Windows neither signals nor posts it.
std::uint32_t FailAtOnce(OsOverlapped* ov, std::uint32_t status) {
  __atomic_store_n(&ov->internalHigh, std::uintptr_t(0), __ATOMIC_RELAXED);
  __atomic_store_n(&ov->internal, std::uintptr_t(status), __ATOMIC_RELEASE);
  return status;
}

}  // namespace

Ref<EventObject> EventOf(const OsOverlapped* ov) { return Find<EventObject>(ov->event); }

void BeginOverlapped(OsOverlapped* ov, EventObject* event) {
  if (event) event->Reset();
  __atomic_store_n(&ov->internalHigh, std::uintptr_t(0), __ATOMIC_RELAXED);
  __atomic_store_n(&ov->internal, IN_FLIGHT, __ATOMIC_RELEASE);
}

// The event is signalled before the outcome is stored: whoever sees the outcome sees
// the event set, as the lock used to ensure. An event waiter that wakes first finds the
// outcome under the lock (OverlappedResult), which the finisher holds meanwhile.
void StoreOutcome(OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes, EventObject* event) {
  if (event) event->Set();
  __atomic_store_n(&ov->internalHigh, std::uintptr_t(bytes), __ATOMIC_RELAXED);
  __atomic_store_n(&ov->internal, std::uintptr_t(status), __ATOMIC_SEQ_CST);
}

void FinishOverlapped(OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes, EventObject* event) {
  Completions& completions = TheCompletions();
  {
    std::lock_guard<std::mutex> lock(completions.mutex);
    StoreOutcome(ov, status, bytes, event);
  }
  completions.finished.notify_all();
}

void FinishOnIssuingThread(OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes, EventObject* event) {
  Completions& completions = TheCompletions();
  StoreOutcome(ov, status, bytes, event);
  if (completions.waiters.load(std::memory_order_seq_cst) == 0) return;
  // Taking the lock once makes sure a waiter that saw the operation in flight is asleep.
  { std::lock_guard<std::mutex> lock(completions.mutex); }
  completions.finished.notify_all();
}

std::uint32_t OverlappedResult(OsOverlapped* ov, bool wait, std::uint32_t* done) {
  std::uintptr_t status = LoadStatus(ov);
  if (status == IN_FLIGHT) {
    Completions& completions = TheCompletions();
    std::unique_lock<std::mutex> lock(completions.mutex);
    completions.waiters.fetch_add(1, std::memory_order_seq_cst);
    if (wait) {
      WaitUntilReady(completions.finished, lock, INFINITE_WAIT, [ov] { return LoadStatus(ov) != IN_FLIGHT; });
    }
    completions.waiters.fetch_sub(1, std::memory_order_relaxed);
    status = LoadStatus(ov);
    if (status == IN_FLIGHT) return code::IO_INCOMPLETE;
  }
  if (done) *done = static_cast<std::uint32_t>(__atomic_load_n(&ov->internalHigh, __ATOMIC_RELAXED));
  return static_cast<std::uint32_t>(status);
}

bool ReservePacket(const PortBinding& binding, PacketSlot* slot) { return !binding.port || slot->Reserve(); }

void PostToBinding(const PortBinding& binding, OsOverlapped* ov, std::uint32_t status, std::uint32_t bytes,
                   PacketSlot& slot) noexcept {
  if (!binding.port) return;
  CompletionPacket packet;
  packet.bytes = bytes;
  packet.key = binding.key;
  packet.ov = ov;
  packet.status = status;
  binding.port->Post(slot, packet);
}

std::uint32_t PosixOs::ReadOverlapped(OsHandle file, void* buffer, std::uint32_t count, OsOverlapped* ov) {
  if (!ov) return err::INVALID_PARAMETER;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  Ref<EventObject> event = EventOf(ov);
  const PortBinding binding = f->Binding();
  PacketSlot slot;
  if (!ReservePacket(binding, &slot)) return FailAtOnce(ov, err::NOT_ENOUGH_MEMORY);
  BeginOverlapped(ov, event.get());
  std::uint32_t done = 0;
  std::uint32_t status = f->TransferAt(ov->Offset(), buffer, count, false, &done);
  // An overlapped read that starts at or after the end fails, unlike a synchronous one.
  if (status == 0 && done == 0 && count != 0) status = err::HANDLE_EOF;
  if (status != 0) return FailAtOnce(ov, status);
  FinishOnIssuingThread(ov, 0, done, event.get());
  // A read that completes at once still queues its packet on the file's port.
  PostToBinding(binding, ov, 0, done, slot);
  return 0;
}

// The read completes here, so the event is not needed: no operation of its owner can be
// in flight meanwhile, and nobody is told of this one.
std::uint32_t PosixOs::ReadAtWithEvent(OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                                       std::uint32_t* done, OsHandle) {
  *done = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  std::uint32_t status = f->TransferAt(offset, buffer, count, false, done);
  if (status == 0 && *done == 0 && count != 0) status = err::HANDLE_EOF;
  return status;
}

std::uint32_t PosixOs::WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) {
  if (!ov) return err::INVALID_PARAMETER;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  // Refused before it starts, as WriteFile refuses a handle without write access.
  if (!f->writable()) return FailAtOnce(ov, err::ACCESS_DENIED);

  PortWrite write;
  write.file = f.Share();
  write.buffer = buffer;
  write.count = count;
  write.offset = ov->Offset();
  write.ov = ov;
  write.event = EventOf(ov).Share();
  write.binding = f->Binding();
  // Its packet's room is taken now: once under way, the write must reach the port.
  if (!ReservePacket(write.binding, &write.slot)) return FailAtOnce(ov, err::NOT_ENOUGH_MEMORY);
  BeginOverlapped(ov, write.event.get());
  // A handle opened without FLAG_OVERLAPPED writes synchronously even when tied.
  if (write.binding.port && f->overlapped() && f->waitsForDisk() && HandToWriter(write)) return err::IO_PENDING;

  std::uint32_t done = 0;
  std::uint32_t status = f->TransferAt(write.offset, const_cast<void*>(buffer), count, true, &done);
  if (status != 0) return FailAtOnce(ov, status);
  FinishOnIssuingThread(ov, 0, done, write.event.get());
  PostToBinding(write.binding, ov, 0, done, write.slot);
  return 0;
}

std::uint32_t PosixOs::GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) {
  if (done) *done = 0;
  if (!ov) return err::INVALID_PARAMETER;
  // As on Windows, a finished record carries its outcome: the file is not looked at.
  if (LoadStatus(ov) == IN_FLIGHT && !Find<FileObject>(file)) return err::INVALID_HANDLE;
  return OverlappedResult(ov, wait, done);
}

std::uint32_t PosixOs::MarkSparse(OsHandle file, OsOverlapped* ov) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  // Files on POSIX file systems are sparse already: holes cost nothing until written.
  if (ov) {
    Ref<EventObject> event = EventOf(ov);
    const PortBinding binding = f->Binding();
    PacketSlot slot;
    if (!ReservePacket(binding, &slot)) return FailAtOnce(ov, err::NOT_ENOUGH_MEMORY);
    BeginOverlapped(ov, event.get());
    FinishOverlapped(ov, 0, 0, event.get());
    PostToBinding(binding, ov, 0, 0, slot);
  }
  return 0;
}

}  // namespace orvane::posix
