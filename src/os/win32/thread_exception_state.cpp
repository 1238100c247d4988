// The runtime's own copy of these two functions keeps a thread's exception state (its
// caught exceptions and its count of uncaught ones) in emulated thread-local storage,
// which the thread library makes at the thread's first exception: for a thread it did
// not start, with an allocation whose failure it does not check. A host thread whose
// first exception inside the module was a failed allocation then ended the host. Here
// the state is two adjacent slots of the thread's own TLS array in its TEB, which the
// system makes with every thread, zeroed: using them never allocates. Defining both
// functions here keeps the runtime's copy out of the link.
#include "os/win32/thread_exception_state.h"

#include <cxxabi.h>
#include <cstddef>
#include <cstdlib>

#include "os/win32/win32.h"

#include <winternl.h>

namespace orvane::win32 {

namespace {

// As the runtime's unwinder and catch code read and write it.
struct ThreadExceptionState {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};
static_assert(sizeof(ThreadExceptionState) == 2 * sizeof(void*), "the state fills two TLS slots");

constexpr DWORD NONE = TLS_OUT_OF_INDEXES;

INIT_ONCE slotsTaken = INIT_ONCE_STATIC_INIT;
DWORD firstSlot = NONE;  // of the adjacent two, below TLS_MINIMUM_AVAILABLE
DWORD spareSlot = NONE;  // when no two were free: a slot holding a block of the heap

// The system hands out the lowest free index, so the first two are adjacent unless the
// host holds the one between; those not adjacent are held while searching, then freed.
BOOL CALLBACK TakeSlots(PINIT_ONCE, PVOID, PVOID*) {
  DWORD held[TLS_MINIMUM_AVAILABLE];
  int count = 0;
  DWORD low = ::TlsAlloc();
  while (low != NONE && low + 1 < TLS_MINIMUM_AVAILABLE && count < TLS_MINIMUM_AVAILABLE) {
    const DWORD high = ::TlsAlloc();
    if (high == low + 1) {
      firstSlot = low;
      break;
    }
    held[count++] = low;
    low = high;
  }
  if (firstSlot == NONE && low != NONE) ::TlsFree(low);
  for (int i = 0; i < count; ++i) ::TlsFree(held[i]);
  if (firstSlot == NONE) spareSlot = ::TlsAlloc();
  return TRUE;
}

// Only for a host that holds all the slots but one: a zeroed block per thread, never
// freed, and the process ends as the runtime's own copy would when there is none.
ThreadExceptionState* SpareState() {
  auto* state = static_cast<ThreadExceptionState*>(spareSlot == NONE ? nullptr : ::TlsGetValue(spareSlot));
  if (!state) {
    state = static_cast<ThreadExceptionState*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *state));
    if (!state || !::TlsSetValue(spareSlot, state)) std::abort();
  }
  return state;
}

// The compiler takes the read of the TEB's address at a fixed offset of the thread's
// segment for an access past an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void** ThreadSlots() { return ::NtCurrentTeb()->TlsSlots; }
#pragma GCC diagnostic pop

ThreadExceptionState* ThisThreadState() {
  // Reached from inside a throw: the host's last error stays as it was.
  const DWORD lastError = ::GetLastError();
  ::InitOnceExecuteOnce(&slotsTaken, TakeSlots, nullptr, nullptr);
  ThreadExceptionState* state =
      firstSlot != NONE ? reinterpret_cast<ThreadExceptionState*>(&ThreadSlots()[firstSlot]) : SpareState();
  ::SetLastError(lastError);
  return state;
}

}  // namespace

void TakeThreadExceptionSlots() { ::InitOnceExecuteOnce(&slotsTaken, TakeSlots, nullptr, nullptr); }

}  // namespace orvane::win32

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  return reinterpret_cast<__cxa_eh_globals*>(orvane::win32::ThisThreadState());
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  return reinterpret_cast<__cxa_eh_globals*>(orvane::win32::ThisThreadState());
}

}  // namespace __cxxabiv1
