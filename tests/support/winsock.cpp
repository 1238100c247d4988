// Apart from the other support files: <winsock2.h> brings the <windows.h> macros that
// would spoil the constants of os.h.
#include "support/log_server.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace orvane::test {

void StartWinsock() {
#ifdef _WIN32
  // Once per process and never cleaned up: the module may send until the process ends.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
}

}  // namespace orvane::test
