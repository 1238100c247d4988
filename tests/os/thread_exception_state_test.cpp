// Each thread's exception state is its own (on Windows the backend keeps it for the
// runtime linked in): threads that stand inside a handler, rethrow, nest handlers and
// unwind at the same time each see only their own exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace orvane::test {
namespace {

constexpr int THREADS = 6;

// Every thread waits here until all have come, so each stands at the same point of its
// own exception handling while the others do.
class Meeting {
 public:
  // `rounds`: the meetings this thread has attended.
  void Attend(int* rounds) {
    ++*rounds;
    arrived_.fetch_add(1);
    while (arrived_.load() < *rounds * THREADS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<int> arrived_{0};
};

struct Tagged {
  int tag;
};

int TagOf(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const Tagged& caught) {
    return caught.tag;
  } catch (...) {
    return -1;
  }
}

// Counts, while its frame is unwound, the exceptions this thread sees in flight.
struct UnwindProbe {
  Meeting* meeting;
  int* rounds;
  int* seen;
  ~UnwindProbe() {
    meeting->Attend(rounds);
    *seen = std::uncaught_exceptions();
    meeting->Attend(rounds);
  }
};

void Unwind(Meeting* meeting, int* rounds, int* seen, int tag) {
  UnwindProbe probe{meeting, rounds, seen};
  throw Tagged{tag};
}

TEST(ThreadExceptionState, EachThreadSeesOnlyItsOwnExceptions) {
  Meeting meeting;
  struct Seen {
    int inHandler = 0, nested = 0, afterNested = 0, rethrown = 0, inFlight = 0, afterAll = 0;
  };
  std::vector<Seen> seen(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      Seen& mine = seen[t];
      const int outer = 100 + t, inner = 200 + t;
      int rounds = 0;
      try {
        throw Tagged{outer};
      } catch (const Tagged&) {
        meeting.Attend(&rounds);
        mine.inHandler = TagOf(std::current_exception());
        try {
          throw Tagged{inner};
        } catch (const Tagged&) {
          meeting.Attend(&rounds);
          mine.nested = TagOf(std::current_exception());
        }
        meeting.Attend(&rounds);
        mine.afterNested = TagOf(std::current_exception());
        try {
          throw;
        } catch (const Tagged& again) {
          mine.rethrown = again.tag;
        }
      }
      try {
        Unwind(&meeting, &rounds, &mine.inFlight, outer);
      } catch (const Tagged&) {
      }
      mine.afterAll = std::current_exception() ? 1 : 0;
    });
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(seen[t].inHandler, 100 + t);
    EXPECT_EQ(seen[t].nested, 200 + t);
    EXPECT_EQ(seen[t].afterNested, 100 + t);
    EXPECT_EQ(seen[t].rethrown, 100 + t);
    EXPECT_EQ(seen[t].inFlight, 1);
    EXPECT_EQ(seen[t].afterAll, 0);
  }
  EXPECT_EQ(std::uncaught_exceptions(), 0);
  EXPECT_FALSE(std::current_exception());
}

}  // namespace
}  // namespace orvane::test
