// What the completion thread finishes: an overlapped operation issued on a file tied to
// the completion port under SMALL_WRITE_KEY, together with the code that finishes it.
// The layers above define their jobs on it; the thread knows no more than this.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

constexpr std::uintptr_t SMALL_WRITE_KEY = 0x110011;

struct CompletionJob {
  using FinishFunction = void (*)(CompletionJob* job, std::uint32_t error, std::uint32_t bytes) noexcept;

  OsOverlapped overlapped{};  // first, so a completion's address is the job's
  // Called once by the completion thread with the completion's result and byte count;
  // the job belongs to it from then on. It takes no memory it cannot do without, and
  // never throws.
  FinishFunction finish = nullptr;
};

}  // namespace orvane
