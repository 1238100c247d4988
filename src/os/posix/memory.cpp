// Virtual memory as VirtualAlloc and VirtualFree use it. Reservations are recorded,
// so that commits outside them are refused (as Windows refuses them) and a release
// frees the whole reservation whatever size it is given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "os/immortal.h"
#include "os/posix/backend.h"
#include "os/posix/errors.h"

namespace orvane::posix {

namespace {

struct Reservations {
  std::mutex mutex;
  std::map<std::uintptr_t, std::size_t> spans;  // start -> length, whole pages
};

Reservations& TheReservations() { return Immortal<Reservations>(); }

std::uintptr_t PageSize() {
  static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The whole pages that [address, address + size) touches, if they lie in one
// reservation; a size of 0 means up to the reservation's end.
bool PagesInReservation(void* address, std::size_t size, void** start, std::size_t* length) {
  const std::uintptr_t page = PageSize();
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
  Reservations& reservations = TheReservations();
  std::lock_guard<std::mutex> lock(reservations.mutex);
  auto after = reservations.spans.upper_bound(first);
  if (after == reservations.spans.begin()) return false;
  auto span = std::prev(after);
  const std::uintptr_t spanEnd = span->first + span->second;
  const std::uintptr_t end =
      size == 0 ? spanEnd : (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
  if (end <= first || end > spanEnd || end < reinterpret_cast<std::uintptr_t>(address)) return false;
  *start = reinterpret_cast<void*>(first);
  *length = end - first;
  return true;
}

}  // namespace

std::uint32_t PosixOs::ReserveMemory(std::size_t size, void** address) {
  *address = nullptr;
  if (size == 0) return err::INVALID_PARAMETER;
  const std::uintptr_t page = PageSize();
  if (size > SIZE_MAX - page) return err::NOT_ENOUGH_MEMORY;
  const std::size_t length = (size + page - 1) & ~(page - 1);
  void* start = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) return err::NOT_ENOUGH_MEMORY;
  Reservations& reservations = TheReservations();
  try {
    std::lock_guard<std::mutex> lock(reservations.mutex);
    reservations.spans.emplace(reinterpret_cast<std::uintptr_t>(start), length);
  } catch (const std::bad_alloc&) {
    ::munmap(start, length);
    return err::NOT_ENOUGH_MEMORY;
  }
  *address = start;
  return 0;
}

std::uint32_t PosixOs::CommitMemory(void* address, std::size_t size) {
  if (size == 0) return err::INVALID_PARAMETER;
  void* start;
  std::size_t length;
  if (!PagesInReservation(address, size, &start, &length)) return code::INVALID_ADDRESS;
  // Pages never touched, or dropped by a decommit, read as zeros.
  return ::mprotect(start, length, PROT_READ | PROT_WRITE) != 0 ? err::NOT_ENOUGH_MEMORY : 0;
}

std::uint32_t PosixOs::DecommitMemory(void* address, std::size_t size) {
  void* start;
  std::size_t length;
  if (!PagesInReservation(address, size, &start, &length)) return code::INVALID_ADDRESS;
  if (::madvise(start, length, MADV_DONTNEED) != 0) return err::NOT_ENOUGH_MEMORY;
  return ::mprotect(start, length, PROT_NONE) != 0 ? err::NOT_ENOUGH_MEMORY : 0;
}

std::uint32_t PosixOs::ReleaseMemory(void* address, std::size_t size) {
  Reservations& reservations = TheReservations();
  std::size_t length;
  {
    std::lock_guard<std::mutex> lock(reservations.mutex);
    auto span = reservations.spans.find(reinterpret_cast<std::uintptr_t>(address));
    if (span == reservations.spans.end()) return code::INVALID_ADDRESS;
    length = span->second;
    reservations.spans.erase(span);
  }
  return ::munmap(address, length) != 0 ? err::NOT_ENOUGH_MEMORY : 0;
}

}  // namespace orvane::posix
