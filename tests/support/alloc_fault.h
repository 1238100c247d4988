// Fails chosen allocations of a test: while an `AllocFault` is armed, the global
// `operator new` counts the allocations of the arming thread (or of every thread) and
// fails the chosen one (bad_alloc, or null for the nothrow forms). Allocations made
// inside an `AllocFaultExempt` scope (the test layers' own bookkeeping) are neither
// counted nor failed. One fault is armed at a time.
#pragma once

#include <cstdint>

namespace orvane::test {

enum class AllocScope { ArmingThread, AllThreads };

class AllocFault {
 public:
  // Fails the `failAt`-th counted allocation (1 = the first) and, when `failAfter` is
  // set, every one after it as well.
  explicit AllocFault(std::uint64_t failAt, AllocScope scope = AllocScope::ArmingThread, bool failAfter = false);
  ~AllocFault();
  AllocFault(const AllocFault&) = delete;
  AllocFault& operator=(const AllocFault&) = delete;

  // Stops counting and failing; the counts stay readable.
  void Disarm();
  // Allocations counted so far, and how many of them were failed.
  std::uint64_t Counted() const;
  std::uint64_t Failed() const;
};

// Windows: points a loaded module's imports of the C runtime's allocation functions at
// the hook too, so the allocations of the runtime linked into it are counted and failed.
// False where that cannot be done (elsewhere the module shares the program's runtime).
bool HookModuleAllocations(void* module);
// With `only`, an armed fault counts the hooked module's allocations and no others.
void CountModuleAllocationsOnly(bool only);

// Allocations of this thread inside the scope are left alone by an armed fault.
class AllocFaultExempt {
 public:
  AllocFaultExempt();
  ~AllocFaultExempt();
  AllocFaultExempt(const AllocFaultExempt&) = delete;
  AllocFaultExempt& operator=(const AllocFaultExempt&) = delete;
};

}  // namespace orvane::test
