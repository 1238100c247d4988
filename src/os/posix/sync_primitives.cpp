// The module's locks and waits on pthread objects made by their static initialisers.
#include "os/sync.h"

namespace orvane {

void Mutex::Lock() { ::pthread_mutex_lock(&lock_); }
void Mutex::Unlock() { ::pthread_mutex_unlock(&lock_); }

void ConditionVariable::Wait(Mutex& held) { ::pthread_cond_wait(&condition_, &held.lock_); }
void ConditionVariable::NotifyOne() { ::pthread_cond_signal(&condition_); }
void ConditionVariable::NotifyAll() { ::pthread_cond_broadcast(&condition_); }

}  // namespace orvane
