// Condition waits with the Win32 timeout convention: milliseconds, INFINITE = 0xFFFFFFFF.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvane::posix {

constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// Waits until `ready()` holds or the time is up; answers `ready()`.
template <class Ready>
bool WaitUntilReady(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs,
                    Ready ready) {
  if (timeoutMs == INFINITE_WAIT) {
    condition.wait(lock, ready);
    return true;
  }
  return condition.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace orvane::posix
