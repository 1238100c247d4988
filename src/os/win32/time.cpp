// Clocks and pauses.
#include "os/win32/backend.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

namespace {
constexpr std::uint64_t FILETIME_UNITS_PER_SECOND = 10000000;
constexpr std::uint64_t FILETIME_OF_1970 = 116444736000000000;  // 1601 to 1970 in 100 ns
}  // namespace

std::uint32_t Win32Os::TickCount() { return ::GetTickCount(); }

std::uint64_t Win32Os::MicroCount() {
  LARGE_INTEGER frequency, now;
  if (!::QueryPerformanceFrequency(&frequency) || !::QueryPerformanceCounter(&now) || frequency.QuadPart <= 0)
    return std::uint64_t(::GetTickCount()) * 1000;
  const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
  const std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  // In two parts, so the product cannot overflow.
  return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

// From the system clock rather than time(), whose time_t is 32 bits in this runtime.
std::int64_t Win32Os::UnixTime() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  std::uint64_t units = (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (static_cast<std::int64_t>(units) - static_cast<std::int64_t>(FILETIME_OF_1970)) /
         static_cast<std::int64_t>(FILETIME_UNITS_PER_SECOND);
}

OsLocalTime Win32Os::LocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return OsLocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void Win32Os::Sleep(std::uint32_t ms) { ::Sleep(ms); }

void Win32Os::YieldProcessor() { ::Sleep(0); }

}  // namespace orvane::win32
