// The module's locks and waits on the system's objects that need no set-up.
#include "os/sync.h"
#include "os/win32/win32.h"

namespace orvane {

// The pointer-sized member is used in place as the system's own type, so a size mismatch would let
// the system calls touch neighbouring memory.
static_assert(sizeof(void*) == sizeof(SRWLOCK), "Mutex holds an SRWLOCK");
static_assert(sizeof(void*) == sizeof(CONDITION_VARIABLE), "ConditionVariable holds a CONDITION_VARIABLE");

namespace {
PSRWLOCK Srw(void** lock) { return reinterpret_cast<PSRWLOCK>(lock); }
PCONDITION_VARIABLE Condition(void** condition) { return reinterpret_cast<PCONDITION_VARIABLE>(condition); }
}  // namespace

void Mutex::Lock() { ::AcquireSRWLockExclusive(Srw(&lock_)); }
void Mutex::Unlock() { ::ReleaseSRWLockExclusive(Srw(&lock_)); }

// The caller must hold `held`; it is released while asleep and taken again before returning. Wakes
// can be spurious, so recheck the awaited condition in a loop.
void ConditionVariable::Wait(Mutex& held) {
  ::SleepConditionVariableSRW(Condition(&condition_), Srw(&held.lock_), INFINITE, 0);
}
void ConditionVariable::NotifyOne() { ::WakeConditionVariable(Condition(&condition_)); }
void ConditionVariable::NotifyAll() { ::WakeAllConditionVariable(Condition(&condition_)); }

}  // namespace orvane
