// Where the logport setting puts the log server: a UDP port on 127.0.0.1 and the name
// the server announces itself with. The built-in port keeps the built-in name; any
// other port gets a name of its own, so that stores with different ports never meet
// each other's server.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

constexpr std::uint16_t DEFAULT_LOG_PORT = 61166;  // 0xEEEE

// The port a logport value names, or 0 when it names none (0, or out of range), in
// which case the built-in address stays.
std::uint16_t LogPortFromSetting(std::uint32_t value);

// "Global\ovlogserver" for the built-in port, "Global\ovlogserver-<port>" for any other.
// On POSIX the name is the lock file /tmp/ovlogserver[-<port>].lock.
std::u16string LogServerEventNameFor(std::uint16_t port);

}  // namespace orvane
