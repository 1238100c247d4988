// The throttle's bookkeeping: the step's time measured, the owed share carried and
// slept off in bounded sleeps.
#include "config/throttle.h"

#include <algorithm>

#include "os/os.h"

namespace orvane {

namespace {

constexpr std::int64_t MICROS_PER_MS = 1000;
// The longest single sleep: below the wait-forever value of the system's sleep.
constexpr std::int64_t SLEEP_MAX_MS = 0xFFFFFFFE;

std::int64_t Since(OsLayer& os, std::uint64_t start) {
  const std::uint64_t now = os.MicroCount();
  // A clock that has not advanced counts as 0, since the unsigned difference would wrap.
  return now > start ? static_cast<std::int64_t>(std::min<std::uint64_t>(now - start, std::uint64_t(1) << 40)) : 0;
}

}  // namespace

std::uint64_t ThrottleStart(std::uint32_t percent) { return percent == 0 ? 0 : Os().MicroCount(); }

void ThrottleAfter(Throttle& throttle, std::uint32_t percent, std::uint64_t start) {
  if (percent == 0) return;
  OsLayer& os = Os();
  // At most 2^40 us (12 days) times 10^6: well inside 64 bits.
  const std::int64_t step = Since(os, start);
  const std::int64_t share = std::min<std::uint32_t>(percent, THROTTLE_PERCENT_MAX);
  // At 100 percent, steps of 300 us owe 300, 600, 900, then 1200: the fourth sleeps 1 ms and
  // leaves 200 if the sleep is exact.
  throttle.owedMicros = std::min(throttle.owedMicros + step * share / 100, SLEEP_MAX_MS * MICROS_PER_MS);
  if (throttle.owedMicros < MICROS_PER_MS) return;
  const std::uint64_t before = os.MicroCount();
  os.Sleep(static_cast<std::uint32_t>(throttle.owedMicros / MICROS_PER_MS));
  throttle.owedMicros = std::max(throttle.owedMicros - Since(os, before), -THROTTLE_CREDIT_MAX_MICROS);
}

}  // namespace orvane
