// The completion port (create, tie a file, dequeue, post) and thread start.
#include <new>

#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

namespace {

struct ThreadStart {
  OsThreadMain main;
  void* argument;
};

DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.main(start.argument);
  return 0;
}

}  // namespace

std::uint32_t Win32Os::CreateCompletionPort(OsHandle* port) {
  return ReturnHandle(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0), port);
}

std::uint32_t Win32Os::AssociateWithPort(OsHandle file, OsHandle port, std::uintptr_t key) {
  return ::CreateIoCompletionPort(ToHandle(file), ToHandle(port), key, 0) ? 0 : LastError();
}

std::uint32_t Win32Os::DequeueCompletion(OsHandle port, std::uint32_t timeoutMs, std::uint32_t* bytes,
                                         std::uintptr_t* key, OsOverlapped** ov) {
  *bytes = 0;
  *key = 0;
  *ov = nullptr;
  DWORD moved = 0;
  ULONG_PTR packetKey = 0;
  OVERLAPPED* packet = nullptr;
  BOOL ok = ::GetQueuedCompletionStatus(ToHandle(port), &moved, &packetKey, &packet, timeoutMs);
  // Without a packet (timeout or a failed wait) the other outputs mean nothing.
  if (!ok && !packet) return LastError(WAIT_TIMEOUT);
  // A failed operation still delivers its packet, so the outputs are filled in beside the error.
  // Success can come with a null `*ov` if the packet was posted so; only the return value tells
  // that from a timeout.
  std::uint32_t result = ok ? 0 : LastError();
  *bytes = moved;
  *key = packetKey;
  *ov = reinterpret_cast<OsOverlapped*>(packet);
  return result;
}

std::uint32_t Win32Os::PostCompletion(OsHandle port, std::uint32_t bytes, std::uintptr_t key, OsOverlapped* ov) {
  return Check(::PostQueuedCompletionStatus(ToHandle(port), bytes, key, ToOverlapped(ov)));
}

std::uint32_t Win32Os::StartThread(OsThreadMain main, void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{main, argument};
  if (!start) return ERROR_NOT_ENOUGH_MEMORY;
  HANDLE thread = ::CreateThread(nullptr, 0, ThreadTrampoline, start, 0, nullptr);
  if (!thread) {
    std::uint32_t result = LastError(ERROR_NOT_ENOUGH_MEMORY);
    // No thread took the block over, so it is still owned here.
    delete start;
    return result;
  }
  ::CloseHandle(thread);
  return 0;
}

}  // namespace orvane::win32
