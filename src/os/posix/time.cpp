// Clocks and pauses.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "os/posix/backend.h"

namespace orvane::posix {

// Milliseconds since boot, wrapping at 2^32 as GetTickCount does.
std::uint32_t PosixOs::TickCount() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Computed in 64 bits so that only the final cast wraps: 5 s and 250,000,000 ns give 5250.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

std::uint64_t PosixOs::MicroCount() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Same clock as TickCount, so setting the system time does not make it jump.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::int64_t PosixOs::UnixTime() { return static_cast<std::int64_t>(::time(nullptr)); }

OsLocalTime PosixOs::LocalTime() {
  time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  return OsLocalTime{static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                     static_cast<unsigned>(local.tm_mday),        static_cast<unsigned>(local.tm_hour),
                     static_cast<unsigned>(local.tm_min),         static_cast<unsigned>(local.tm_sec)};
}

// Sleep(0) gives up the rest of the time slice, as on Windows.
void PosixOs::Sleep(std::uint32_t ms) {
  if (ms == 0) {
    ::sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500,000,000 ns; the nanosecond part must stay below one second or
  // nanosleep refuses it.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the remaining time into left, so the next
  // round sleeps only the rest.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PosixOs::YieldProcessor() { ::sched_yield(); }

}  // namespace orvane::posix
