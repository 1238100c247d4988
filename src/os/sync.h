// Locks and waits of the module's own code. They need no set-up and take no memory
// when used: an object is ready as soon as its storage is zero or constant-initialised,
// so a first lock or wait cannot fail for lack of memory on any thread. On Windows
// they are the system's slim reader/writer locks and condition variables; on POSIX
// pthread objects with their static initialisers.
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace orvane {

class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class ConditionVariable;
#if defined(_WIN32)
  void* lock_ = nullptr;  // an SRWLOCK; all zero is its unlocked state
#else
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

class MutexHold {
 public:
  explicit MutexHold(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexHold() { mutex_.Unlock(); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& mutex_;
};

class ConditionVariable {
 public:
  constexpr ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // REQUIRES: the caller holds `held`; it is held again on return. May wake spuriously.
  void Wait(Mutex& held);
  // REQUIRES: the caller holds `held`. Returns once `ready()` holds.
  template <class Ready>
  void WaitUntil(Mutex& held, Ready ready) {
    while (!ready()) Wait(held);
  }
  void NotifyOne();
  void NotifyAll();

 private:
#if defined(_WIN32)
  void* condition_ = nullptr;  // a CONDITION_VARIABLE; all zero is its initial state
#else
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
#endif
};

}  // namespace orvane
