// Reserving, committing, decommitting and releasing virtual memory for the pool.
#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

std::uint32_t Win32Os::ReserveMemory(std::size_t size, void** address) {
  *address = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_READWRITE);
  return *address ? 0 : LastError(ERROR_NOT_ENOUGH_MEMORY);
}

std::uint32_t Win32Os::CommitMemory(void* address, std::size_t size) {
  return ::VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) ? 0 : LastError(ERROR_NOT_ENOUGH_MEMORY);
}

std::uint32_t Win32Os::DecommitMemory(void* address, std::size_t size) {
  return ::VirtualFree(address, size, MEM_DECOMMIT) ? 0 : LastError(ERROR_NOT_ENOUGH_MEMORY);
}

// `address` must be the base that ReserveMemory gave, not one inside the range.
std::uint32_t Win32Os::ReleaseMemory(void* address, std::size_t size) {
  // A reservation is released whole; the size is for backends that need it.
  return ::VirtualFree(address, 0, MEM_RELEASE) ? 0 : LastError(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace orvane::win32
