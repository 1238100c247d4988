#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "config/throttle.h"
#include "os/os.h"

namespace orvane {
namespace {

// A clock in microseconds that steps move on, and sleeps that take longer than asked,
// as real ones do.
class SleepyClock : public OsWrapper {
 public:
  SleepyClock() : OsWrapper(&PlatformOs()) { InstallOs(this); }
  ~SleepyClock() override { InstallOs(nullptr); }

  std::uint64_t now = 5000000;
  std::uint64_t overshootMicros = 0;
  std::uint64_t sleptMicros = 0;
  std::vector<std::uint32_t> sleeps;

  std::uint64_t MicroCount() override { return now; }
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(now / 1000); }
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    const std::uint64_t took = std::uint64_t(ms) * 1000 + overshootMicros;
    now += took;
    sleptMicros += took;
  }
};

// Many steps of random length, most far below a millisecond: the pauses of the run add
// up to the share asked for, within a tenth, however much each sleep overshoots.
TEST(ThrottleTest, ARunsPausesAddUpToTheSettingsShare) {
  struct Case {
    std::uint32_t percent;
    std::uint64_t shortestStep, longestStep, overshoot;
  } cases[] = {
      {100, 2, 400, 0},  {100, 2, 400, 900}, {100, 50, 30000, 15600}, {50, 2, 4000, 300},
      {300, 1, 100, 80}, {1, 10, 5000, 500}, {100, 1500, 1500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.percent << "% steps " << c.shortestStep << "-" << c.longestStep
                                    << " us, overshoot " << c.overshoot << " us");
    SleepyClock clock;
    clock.overshootMicros = c.overshoot;
    std::mt19937_64 random(c.percent + c.overshoot);
    std::uniform_int_distribution<std::uint64_t> length(c.shortestStep, c.longestStep);
    Throttle throttle;
    std::uint64_t worked = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::uint64_t start = ThrottleStart(c.percent);
      const std::uint64_t step = length(random);
      clock.now += step;
      worked += step;
      ThrottleAfter(throttle, c.percent, start);
    }
    const double wanted = static_cast<double>(worked) * (c.percent / 100.0);
    EXPECT_NEAR(double(clock.sleptMicros), wanted, wanted * 0.1);
  }
}

TEST(ThrottleTest, ZeroNeverSleeps) {
  SleepyClock clock;
  Throttle throttle;
  EXPECT_EQ(ThrottleStart(0), 0u);
  clock.now += 5000;
  ThrottleAfter(throttle, 0, 0);
  EXPECT_TRUE(clock.sleeps.empty());
}

// The share of a long step is worked out without wrapping: 1 s at 5,000,000 % is
// taken as the largest share, 10,000 s; the old 32-bit product gave a short pause.
TEST(ThrottleTest, ALongStepAndALargeShareDoNotWrap) {
  struct Case {
    std::uint32_t percent;
    std::uint64_t stepMicros;
    std::uint32_t sleep;
  } cases[] = {
      {100, 90000000, 90000},
      {5000000, 1000000, 10000000},
      {0xFFFFFFFFu, 1000000, 10000000},
      {50, 100000000000ull, 50000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    SleepyClock clock;
    Throttle throttle;
    const std::uint64_t start = ThrottleStart(c.percent);
    clock.now += c.stepMicros;
    ThrottleAfter(throttle, c.percent, start);
    EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>{c.sleep});
  }
}

// A sleep that ran very long (a suspended process) is credited only up to a bound, so
// the steps after it still pause.
TEST(ThrottleTest, ALongOvershootIsCreditedOnlyUpToItsBound) {
  SleepyClock clock;
  Throttle throttle;
  clock.overshootMicros = 60000000;
  std::uint64_t start = ThrottleStart(100);
  clock.now += 2000;
  ThrottleAfter(throttle, 100, start);
  clock.overshootMicros = 0;
  clock.sleeps.clear();
  for (int i = 0; i < 100; ++i) {
    start = ThrottleStart(100);
    clock.now += 2000;
    ThrottleAfter(throttle, 100, start);
  }
  std::uint64_t slept = 0;
  for (std::uint32_t ms : clock.sleeps) slept += ms;
  EXPECT_EQ(slept, 200u - THROTTLE_CREDIT_MAX_MICROS / 1000);
}

}  // namespace
}  // namespace orvane
