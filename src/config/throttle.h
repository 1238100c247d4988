// The pause after each read or write step: a share of the step's time, given in percent
// by the read_time and write_time settings. Owed time is counted in microseconds and
// carried from step to step, and each sleep is counted for what it really took, so
// steps far shorter than a millisecond and sleeps that overshoot still add up to the
// share asked for.
#pragma once

#include <cstdint>

namespace orvane {

struct Throttle {
  std::int64_t owedMicros = 0;  // below 0 when sleeps overshot
};

// Percent above this counts as this: a step pauses at most 10,000 times its length.
constexpr std::uint32_t THROTTLE_PERCENT_MAX = 1000000;
// Overshoot carried at most: a sleep that ran far over (a suspended process) must not
// leave the next steps unpaused for as long.
constexpr std::int64_t THROTTLE_CREDIT_MAX_MICROS = 100000;

// The clock at the start of a step, or 0 when `percent` is 0 and no pause follows.
std::uint64_t ThrottleStart(std::uint32_t percent);

// After a step that began at `start`: owes `percent` of its time and sleeps, in whole
// milliseconds, for what is owed.
void ThrottleAfter(Throttle& throttle, std::uint32_t percent, std::uint64_t start);

}  // namespace orvane
