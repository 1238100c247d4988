// The module's own locks and waits: ready from zeroed static storage, exclusive, and a
// wait that wakes when its condition is made true under the lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/sync.h"

namespace orvane::test {
namespace {

// Static storage with no constructor run by the test itself: the state a process-wide
// lock is in before any code of the module has run.
Mutex staticMutex;
ConditionVariable staticCondition;

TEST(SyncPrimitives, StaticLockExcludesAndWaitWakesWhenReady) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 20000;
  long total = 0;  // plain: only the lock keeps it whole
  int finished = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < ROUNDS; ++i) {
        MutexHold hold(staticMutex);
        ++total;
      }
      MutexHold hold(staticMutex);
      ++finished;
      staticCondition.NotifyAll();
    });
  {
    MutexHold hold(staticMutex);
    staticCondition.WaitUntil(staticMutex, [&] { return finished == THREADS; });
    EXPECT_EQ(long(THREADS) * ROUNDS, total);
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(SyncPrimitives, NotifyOneWakesAWaiterPerCall) {
  Mutex mutex;
  ConditionVariable condition;
  int tokens = 0, taken = 0;
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t)
    waiters.emplace_back([&] {
      MutexHold hold(mutex);
      condition.WaitUntil(mutex, [&] { return tokens > 0; });
      --tokens;
      ++taken;
    });
  for (int t = 0; t < 3; ++t) {
    MutexHold hold(mutex);
    ++tokens;
    condition.NotifyOne();
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(3, taken);
  EXPECT_EQ(0, tokens);
}

}  // namespace
}  // namespace orvane::test
