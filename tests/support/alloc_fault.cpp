#include "support/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace orvane::test {

namespace {

struct FaultState {
  std::atomic<bool> armed{false};
  std::atomic<bool> allThreads{false};
  std::atomic<bool> failAfter{false};
  std::atomic<std::uint64_t> failAt{0};
  std::atomic<std::uint64_t> counted{0};
  std::atomic<std::uint64_t> failed{0};
  std::atomic<std::thread::id> armingThread{};
};

// Constant-initialised, so allocations made before main see it disarmed.
FaultState state;
thread_local int exemptDepth = 0;

// True when this allocation is to fail.
bool ShouldFail() {
  if (!state.armed.load(std::memory_order_acquire) || exemptDepth != 0) return false;
  if (!state.allThreads.load(std::memory_order_relaxed) && std::this_thread::get_id() != state.armingThread.load(std::memory_order_relaxed))
    return false;
  const std::uint64_t n = state.counted.fetch_add(1) + 1;
  const std::uint64_t at = state.failAt.load(std::memory_order_relaxed);
  if (n == at || (n > at && state.failAfter.load(std::memory_order_relaxed))) {
    state.failed.fetch_add(1);
    return true;
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::size_t alignment) {
  if (ShouldFail()) return nullptr;
  if (size == 0) size = 1;
#ifdef _WIN32
  return _aligned_malloc(size, alignment);
#else
  void* p = nullptr;
  return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0 ? p : nullptr;
#endif
}

void ReleaseAligned(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

AllocFault::AllocFault(std::uint64_t failAt, AllocScope scope, bool failAfter) {
  state.armed.store(false);
  state.armingThread.store(std::this_thread::get_id());
  state.allThreads.store(scope == AllocScope::AllThreads);
  state.failAfter.store(failAfter);
  state.failAt.store(failAt);
  state.counted.store(0);
  state.failed.store(0);
  state.armed.store(true, std::memory_order_release);
}

AllocFault::~AllocFault() { Disarm(); }

void AllocFault::Disarm() { state.armed.store(false, std::memory_order_release); }

std::uint64_t AllocFault::Counted() const { return state.counted.load(); }

std::uint64_t AllocFault::Failed() const { return state.failed.load(); }

AllocFaultExempt::AllocFaultExempt() { ++exemptDepth; }

AllocFaultExempt::~AllocFaultExempt() { --exemptDepth; }

}  // namespace orvane::test

// The replaceable global allocation functions, all forms, so every new and delete of
// the test program pairs with them.
using orvane::test::Allocate;
using orvane::test::AllocateAligned;
using orvane::test::ReleaseAligned;

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = AllocateAligned(size, static_cast<std::size_t>(alignment))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
