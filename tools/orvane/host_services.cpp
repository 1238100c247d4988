#include "host_services.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace orvane_tool {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

void StartHostServices() {
#ifdef _WIN32
  // Never cleaned up: the module may send log lines until the process ends.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

void CatchInterrupt() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace orvane_tool
