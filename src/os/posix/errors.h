// errno in the module's vocabulary: Win32 error codes (Winsock codes for socket errors).
#pragma once

#include <cstdint>

namespace orvane::posix {

// Extra Win32 codes that only the POSIX backend hands out.
namespace code {
constexpr std::uint32_t TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t WRITE_PROTECT = 19;
constexpr std::uint32_t NOT_READY = 21;
constexpr std::uint32_t GEN_FAILURE = 31;
constexpr std::uint32_t FILE_EXISTS = 80;
constexpr std::uint32_t INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t NEGATIVE_SEEK = 131;
constexpr std::uint32_t DIR_NOT_EMPTY = 145;
constexpr std::uint32_t BUSY = 170;
constexpr std::uint32_t FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t FILE_TOO_LARGE = 223;
constexpr std::uint32_t INVALID_ADDRESS = 487;
constexpr std::uint32_t ABANDONED_WAIT_0 = 735;
constexpr std::uint32_t IO_INCOMPLETE = 996;
constexpr std::uint32_t IO_DEVICE = 1117;
constexpr std::uint32_t CANT_RESOLVE_FILENAME = 1921;
constexpr std::uint32_t WSA_NOT_SOCKET = 10038;
}  // namespace code

// The one errno table. Unknown values give GEN_FAILURE, never 0.
std::uint32_t Win32FromErrno(int error);

// Win32FromErrno(errno).
std::uint32_t LastError();

}  // namespace orvane::posix
