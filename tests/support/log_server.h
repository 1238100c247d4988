// A log server for tests: it announces itself through the named event and collects,
// in a thread of its own, every datagram sent to its UDP port on 127.0.0.1.
//
// Each test process has an address of its own (`ProcessLogServerAddress`): a name no
// other process uses and the port its server is bound to. Every support header switches
// the OS layer's log server address to it before `main` (own_log_server.h), so the
// module in a test executable talks only to servers of the same process, and tests run
// in parallel never meet each other's datagrams. Host-level tests, which load the built
// module, or run the tool, give it a private port through the "logport" setting and a
// server at the address that setting names (`PortNamedLogServerAddress`).
//
// The server stands outside the module: it calls the platform backend directly, so a
// test layer's fault rules and call counts never see it. One server per address at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "support/own_log_server.h"

namespace orvane::test {

struct LogServerAddress {
  std::u16string eventName;
  std::uint16_t port = 0;  // 0: any free port
  // The name is the one the module gives the port ("logport"), known once it is bound.
  bool namedAfterPort = false;
};

// "Global\ovlogserver" and 61166, the module's own.
LogServerAddress RealLogServerAddress();

// This process's name, and the port its server was last bound to (0 before the first).
LogServerAddress ProcessLogServerAddress();

// Any free port, and the name a module with that "logport" setting looks for.
LogServerAddress PortNamedLogServerAddress();

// On Windows the host starts Winsock, never the module; tests that act as the host
// (or run a server) call this. Does nothing elsewhere.
void StartWinsock();

// One datagram as received.
struct LogRecord {
  static constexpr std::uint16_t CHANNEL_NAME = 1;
  static constexpr std::uint16_t CLOSE = 2;
  static constexpr std::uint16_t TEXT = 3;

  std::uint32_t hash = 0;
  std::uint16_t type = 0;
  std::uint16_t length = 0;  // as the header says
  std::string payload;       // every byte after the 8-byte header
  std::size_t size = 0;      // of the whole datagram
};

class TestLogServer {
 public:
  // Binds the socket and announces itself. With `patienceMs`, an address that another
  // server holds is tried again until that time is up (for the real, shared address).
  explicit TestLogServer(LogServerAddress address = ProcessLogServerAddress(), std::uint32_t patienceMs = 0);
  ~TestLogServer();
  TestLogServer(const TestLogServer&) = delete;
  TestLogServer& operator=(const TestLogServer&) = delete;

  // 0 when the server runs, else the error of the event or the socket.
  std::uint32_t error() const { return error_; }
  std::uint16_t port() const { return port_; }
  const std::u16string& eventName() const { return eventName_; }

  // The announcement goes away (the module then sends nothing) and comes back. The
  // socket keeps listening meanwhile, so a datagram sent in between would be seen.
  void Stop();
  std::uint32_t Start();

  // Everything received, in order of arrival, once at least `count` records have
  // arrived or `timeoutMs` is up.
  std::vector<LogRecord> WaitFor(std::size_t count, std::uint32_t timeoutMs = 10000) const;

 private:
  void Collect();
  std::uint32_t Announce(std::uint32_t patienceMs);

  const LogServerAddress address_;
  std::u16string eventName_;
  std::uint32_t error_ = 0;
  std::uint16_t port_ = 0;
  OsHandle socket_ = OS_INVALID_HANDLE;
  OsHandle event_ = OS_INVALID_HANDLE;
  std::atomic<bool> stopping_{false};
  std::thread collector_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<LogRecord> records_;
};

}  // namespace orvane::test
