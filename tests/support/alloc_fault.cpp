/*
 * Makes a chosen allocation fail on demand and counts the ones that could have. The operator new
 * forms, and on Windows the redirected C runtime imports, ask ShouldFail before they get memory.
 * AllocFault writes its plan into the one shared FaultState and disarms it when destroyed, so
 * plans don't nest: a second one replaces the first. AllocFaultExempt raises a depth kept per
 * thread, and while it is above 0 that thread's allocations are neither counted nor failed.
 */
#include "support/alloc_fault.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvane::test {

namespace {

#ifdef _WIN32
// The runtime's own allocations (its thread support, the exception machinery, thread-
// local storage) call the C runtime directly, so on Windows the hook also sits in the
// program's imports of malloc, calloc, realloc and _strdup. Nothing here may allocate
// or use thread-local variables of the compiler's, which allocate on first use.
using ThreadId = DWORD;
ThreadId CurrentThread() { return ::GetCurrentThreadId(); }
// Until HookAtLoad takes a slot, or if none is to be had, the depth reads as 0 and changes to it
// are dropped.
DWORD exemptSlot = TLS_OUT_OF_INDEXES;
// The slot's pointer value is the depth itself, so no memory is needed for it; a thread that never
// set it reads null, which is 0.
int ExemptDepth() {
  return exemptSlot == TLS_OUT_OF_INDEXES
             ? 0
             : static_cast<int>(reinterpret_cast<std::intptr_t>(::TlsGetValue(exemptSlot)));
}
void AddExemptDepth(int change) {
  if (exemptSlot != TLS_OUT_OF_INDEXES)
    ::TlsSetValue(exemptSlot, reinterpret_cast<void*>(static_cast<std::intptr_t>(ExemptDepth() + change)));
}
#else
using ThreadId = std::thread::id;
ThreadId CurrentThread() { return std::this_thread::get_id(); }
thread_local int exemptDepth = 0;
int ExemptDepth() { return exemptDepth; }
void AddExemptDepth(int change) { exemptDepth += change; }
#endif

struct FaultState {
  std::atomic<bool> armed{false};
  std::atomic<bool> allThreads{false};
  std::atomic<bool> failAfter{false};
  // Positions start at 1. With 0, nothing fails while failAfter is false, which gives a plain
  // count, and every counted allocation fails when it is true.
  std::atomic<std::uint64_t> failAt{0};
  std::atomic<std::uint64_t> counted{0};
  std::atomic<std::uint64_t> failed{0};
  std::atomic<ThreadId> armingThread{};
  std::atomic<bool> moduleOnly{false};  // count only the allocations of a hooked module
};

// Constant-initialised, so allocations made before main see it disarmed.
FaultState state;

// True when this allocation is to fail; `ofModule`: asked by a loaded module's imports.
bool ShouldFail(bool ofModule = false) {
  // The acquire pairs with the release store that arms the plan, so a thread that sees it armed
  // also sees the fields stored before, and can read them relaxed.
  if (!state.armed.load(std::memory_order_acquire) || ExemptDepth() != 0) return false;
  if (state.moduleOnly.load(std::memory_order_relaxed) && !ofModule) return false;
  if (!state.allThreads.load(std::memory_order_relaxed) &&
      CurrentThread() != state.armingThread.load(std::memory_order_relaxed))
    return false;
  // The atomic add gives each allocation its own number even when threads race. With failAt 3,
  // numbers 1 and 2 succeed, 3 fails, and 4 onwards fail only if failAfter is set.
  const std::uint64_t n = state.counted.fetch_add(1) + 1;
  const std::uint64_t at = state.failAt.load(std::memory_order_relaxed);
  if (n == at || (n > at && state.failAfter.load(std::memory_order_relaxed))) {
    state.failed.fetch_add(1);
    return true;
  }
  return false;
}

#ifdef _WIN32
using MallocFunction = void*(__cdecl*)(std::size_t);
using CallocFunction = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocFunction = void*(__cdecl*)(void*, std::size_t);
using StrdupFunction = char*(__cdecl*)(const char*);
// Null until the imports are hooked (constant-initialised, so set before any allocation).
MallocFunction realMalloc = nullptr;
CallocFunction realCalloc = nullptr;
ReallocFunction realRealloc = nullptr;
StrdupFunction realStrdup = nullptr;

void* __cdecl HookedMalloc(std::size_t size) { return ShouldFail() ? nullptr : realMalloc(size); }
void* __cdecl HookedCalloc(std::size_t count, std::size_t size) {
  return ShouldFail() ? nullptr : realCalloc(count, size);
}
// A resize to 0 frees; only a real request for memory can fail.
void* __cdecl HookedRealloc(void* p, std::size_t size) {
  return size != 0 && ShouldFail() ? nullptr : realRealloc(p, size);
}
char* __cdecl HookedStrdup(const char* text) { return ShouldFail() ? nullptr : realStrdup(text); }

// The same for a loaded module's imports. Both sets end in the one C runtime.
void* __cdecl ModuleMalloc(std::size_t size) { return ShouldFail(true) ? nullptr : std::malloc(size); }
void* __cdecl ModuleCalloc(std::size_t count, std::size_t size) {
  return ShouldFail(true) ? nullptr : std::calloc(count, size);
}
void* __cdecl ModuleRealloc(void* p, std::size_t size) {
  return size != 0 && ShouldFail(true) ? nullptr : std::realloc(p, size);
}
char* __cdecl ModuleStrdup(const char* text) { return ShouldFail(true) ? nullptr : _strdup(text); }

struct Hook {
  const char* name;
  void* hooked;
  void** real;  // null: the original is not kept
};

// Points a module's imports of the allocation functions at `hooks`.
bool HookAllocationImports(HMODULE module, const Hook (&hooks)[4]) {
  // A module handle is the address the module is loaded at, and the header fields are offsets from
  // it, so each is added to base.
  auto* base = reinterpret_cast<BYTE*>(module);
  bool hooked = false;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // An entry whose Name is 0 ends the list of imported libraries.
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name;
       ++library) {
    // A module that imports these functions from some other runtime library is left as it is, and
    // the result is then false.
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    // The two tables run in step: names says which function an entry is for, slots holds the
    // address that calls go through. The loader overwrites FirstThunk with addresses, so names are
    // taken from OriginalFirstThunk where there is one.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const char*>(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      for (const Hook& hook : hooks) {
        if (std::strcmp(name, hook.name) != 0) continue;
        DWORD was = 0;
        // The page may be read-only, so it is opened for this one write and its protection put
        // back after. If that is refused, this import stays unhooked and the search goes on with
        // the next.
        if (!::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) break;
        // Kept before the slot is switched, because a hooked call goes straight on through this
        // pointer.
        if (hook.real) *hook.real = reinterpret_cast<void*>(slots->u1.Function);
        slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.hooked);
        ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
        hooked = true;
      }
    }
  }
  return hooked;
}

struct HookAtLoad {
  HookAtLoad() {
    // The slot is taken before the imports are switched, so the hooks can read a thread's depth
    // from their first call.
    exemptSlot = ::TlsAlloc();
    const Hook hooks[] = {{"malloc", reinterpret_cast<void*>(HookedMalloc), reinterpret_cast<void**>(&realMalloc)},
                          {"calloc", reinterpret_cast<void*>(HookedCalloc), reinterpret_cast<void**>(&realCalloc)},
                          {"realloc", reinterpret_cast<void*>(HookedRealloc), reinterpret_cast<void**>(&realRealloc)},
                          {"_strdup", reinterpret_cast<void*>(HookedStrdup), reinterpret_cast<void**>(&realStrdup)}};
    HookAllocationImports(::GetModuleHandleW(nullptr), hooks);
  }
} hookAtLoad;
// The fallback serves allocations made before HookAtLoad has run, and programs in which no malloc
// import was found.
void* Unhooked(std::size_t size) { return realMalloc ? realMalloc(size) : std::malloc(size); }
#else
void* Unhooked(std::size_t size) { return std::malloc(size); }
#endif

// Counted here and handed to the C runtime unhooked, so one allocation counts once.
void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  // A request for 0 bytes still has to give a non-null pointer from operator new, while malloc(0)
  // may return null.
  return Unhooked(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::size_t alignment) {
  if (ShouldFail()) return nullptr;
  if (size == 0) size = 1;
#ifdef _WIN32
  return _aligned_malloc(size, alignment);
#else
  void* p = nullptr;
  // posix_memalign refuses alignments below the size of a pointer, so a smaller one is raised:
  // with 8-byte pointers, 4 becomes 8.
  return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0 ? p : nullptr;
#endif
}

// Memory from _aligned_malloc must go back through _aligned_free, whereas posix_memalign's goes to
// free.
void ReleaseAligned(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

// Disarms first, changes the plan, and arms last. The counts restart at 0, so failAt 1 means the
// next allocation in scope. Unless the scope is AllThreads, only the thread that constructs this
// object is counted.
AllocFault::AllocFault(std::uint64_t failAt, AllocScope scope, bool failAfter) {
  state.armed.store(false);
  state.armingThread.store(CurrentThread());
  state.allThreads.store(scope == AllocScope::AllThreads);
  state.failAfter.store(failAfter);
  state.failAt.store(failAt);
  state.counted.store(0);
  state.failed.store(0);
  state.armed.store(true, std::memory_order_release);
}

AllocFault::~AllocFault() { Disarm(); }

// Leaves the counts alone, so Counted and Failed can still be read until the next plan is armed.
void AllocFault::Disarm() { state.armed.store(false, std::memory_order_release); }

// Includes the allocations that were made to fail.
std::uint64_t AllocFault::Counted() const { return state.counted.load(); }

std::uint64_t AllocFault::Failed() const { return state.failed.load(); }

// True once at least one import was redirected; elsewhere than on Windows nothing is hooked and
// the answer is false.
bool HookModuleAllocations(void* module) {
#ifdef _WIN32
  const Hook hooks[] = {{"malloc", reinterpret_cast<void*>(ModuleMalloc), nullptr},
                        {"calloc", reinterpret_cast<void*>(ModuleCalloc), nullptr},
                        {"realloc", reinterpret_cast<void*>(ModuleRealloc), nullptr},
                        {"_strdup", reinterpret_cast<void*>(ModuleStrdup), nullptr}};
  return HookAllocationImports(static_cast<HMODULE>(module), hooks);
#else
  static_cast<void>(module);
  return false;
#endif
}

// No AllocFault sets or clears this, so it stays in force from one plan to the next until it is
// called again.
void CountModuleAllocationsOnly(bool only) { state.moduleOnly.store(only); }

// The depth is a count, so these objects may nest: two of them make it 2, and the inner one's end
// leaves 1, still exempt. Each must end on the thread that made it.
AllocFaultExempt::AllocFaultExempt() { AddExemptDepth(1); }

AllocFaultExempt::~AllocFaultExempt() { AddExemptDepth(-1); }

}  // namespace orvane::test

// The replaceable global allocation functions, all forms, so every new and delete of
// the test program pairs with them.
using orvane::test::Allocate;
using orvane::test::AllocateAligned;
using orvane::test::ReleaseAligned;

// A failure chosen by the plan and a real shortage both arrive as null and both become bad_alloc.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms hand the null to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Unaligned blocks come from malloc in every form above, so free takes them all; the size is not
// needed, and null does nothing.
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
// Aligned blocks have their own release, since on Windows passing one to free would damage the
// heap.
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
