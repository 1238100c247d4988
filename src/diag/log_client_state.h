// The log client's process-wide state, behind log_client.h. Only the client's own code
// and the test programs' reset (which puts a process back to its state at load) use it.
#pragma once

#include <atomic>
#include <cstdint>

#include "diag/log_client.h"
#include "diag/log_datagram.h"
#include "diag/log_lock.h"
#include "os/os.h"

namespace orvane {

constexpr std::int32_t NOTHING_SENT = -1;

struct LogClient {
  LogLock lock;
  // The level limit once a channel is named, NOTHING_SENT otherwise: the whole cost of
  // a message that is not sent is one load and one comparison.
  std::atomic<std::int32_t> gate{NOTHING_SENT};
  // The rest only under the lock.
  LogChannel channel;
  OsHandle serverEvent = OS_INVALID_HANDLE;
  OsHandle socket = OS_INVALID_HANDLE;
  LogDatagram datagram;
};

LogClient& TheLogClient();

// Under the lock: closes the stream and the server event and leaves the channel unnamed.
void ForgetLogServer(LogClient& c);

}  // namespace orvane
