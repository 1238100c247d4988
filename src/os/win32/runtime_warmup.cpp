// At load: the thread's exception slots taken and the exception pool's lock set up by
// one throw under a malloc that fails once.
#include "os/win32/runtime_warmup.h"

#include <cstring>

#include "os/win32/thread_exception_state.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

namespace {

using MallocFunction = void*(__cdecl*)(std::size_t);

MallocFunction realMalloc = nullptr;
bool failNext = false;

// Fails the first allocation asked of it, the exception's own; the lock's set-up after
// it gets its memory.
void* __cdecl FailOnce(std::size_t size) {
  if (failNext) {
    failNext = false;
    return nullptr;
  }
  return realMalloc(size);
}

// This module's import slot of the C runtime's malloc, or null.
ULONG_PTR* MallocImportSlot() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&FailOnce), &module))
    return nullptr;
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); library->Name;
       ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    if (library->OriginalFirstThunk == 0) continue;  // no names to go by
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "malloc") == 0) return &slots->u1.Function;
    }
  }
  return nullptr;
}

bool SetSlot(ULONG_PTR* slot, ULONG_PTR value) {
  DWORD was = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return false;
  *slot = value;
  ::VirtualProtect(slot, sizeof *slot, was, &was);
  return true;
}

struct Warming {};

}  // namespace

void WarmExceptionPool() {
  TakeThreadExceptionSlots();
  // A first throw with memory there sets up what any throw needs (the unwinder's
  // tables), so the one below needs only the pool.
  try {
    throw Warming{};
  } catch (const Warming&) {
  }
  ULONG_PTR* slot = MallocImportSlot();
  if (!slot) return;
  const ULONG_PTR original = *slot;
  realMalloc = reinterpret_cast<MallocFunction>(original);
  failNext = true;
  // At load no other thread runs this module's code, so none meets the failing malloc.
  if (!SetSlot(slot, reinterpret_cast<ULONG_PTR>(&FailOnce))) return;
  try {
    throw Warming{};
  } catch (const Warming&) {
  }
  SetSlot(slot, original);
  failNext = false;
}

}  // namespace orvane::win32
