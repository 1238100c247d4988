// The client of the local log server: each message is one UDP datagram to
// 127.0.0.1:61166, sent only while the server announces itself through the named
// event "Global\ovlogserver"; without a server a message is dropped at once. (The
// logport setting and test processes move both with SetLogServerAddress of os/os.h.)
// A stream starts with the channel name and a dated header line; unload ends it with
// a closing record. Any thread may log; one lock serialises the shared datagram buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "diag/log_datagram.h"
#include "diag/log_lock.h"
#include "os/os.h"

#if defined(__MINGW32__)
#define ORVANE_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define ORVANE_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ORVANE_PRINTF_FORMAT(fmt, first)
#endif

namespace orvane {

struct LogChannel {
  std::u16string name;           // empty: no channel, nothing is sent
  std::uint16_t nameBytes = 0;   // UTF-16 bytes of the name, no terminator
  std::uint16_t levelLimit = 0;  // messages above it are not sent
  std::uint32_t hash = 0;        // ChannelHash of the name's file-name part
};

constexpr std::int32_t NOTHING_SENT = -1;

// One client. The process's owner (api/process.h) holds the module's and never destroys
// it, so no thread meets a destroyed client while the process exits; a test makes its own.
struct LogClient {
  LogClient() noexcept = default;
  // Closes the stream and the server event without a closing record; call it while the
  // OS layer that opened them is still installed.
  ~LogClient();
  LogClient(const LogClient&) = delete;
  LogClient& operator=(const LogClient&) = delete;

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

// Names the channel (cut to what one datagram carries) with level limit 1. StartUp
// calls it once. Makes the client's lock on first use; should that fail, the channel
// stays unnamed and nothing is sent.
void SetLogChannel(LogClient& c, const std::u16string& name);

// A copy of the channel as it stands: a view for tests, inline, so the module holds none.
inline LogChannel CurrentLogChannel(LogClient& c) {
  LogChannel copy;
  if (!c.lock.Ready()) return copy;
  c.lock.Take();
  try {
    copy = c.channel;
  } catch (...) {
    copy = LogChannel{};
  }
  c.lock.Release();
  return copy;
}

// Takes the lock and makes sure a stream to a running server exists. True: the lock
// is held and the caller must end with LogEnd (LogPrintf and LogPuts do this
// themselves). False: the message is to be dropped; the lock is free.
bool LogBegin(LogClient& c, std::uint32_t level);
// Releases the lock of a true LogBegin without sending anything.
inline void LogEnd(LogClient& c) { c.lock.Release(); }

// A time-of-day prefix, then the formatted message (cut to 1556 bytes in all), then
// CR LF unless the text ends with a line feed.
void LogPrintf(LogClient& c, std::uint32_t level, const char* format, ...) ORVANE_PRINTF_FORMAT(3, 4);
// As LogPrintf with `text` taken as it is.
void LogPuts(LogClient& c, std::uint32_t level, const char* text);

// At unload: sends the closing record, closes the socket and the server event, and
// leaves the channel unnamed so that nothing opens a new stream afterwards. The lock
// itself stays usable, so a late message on another thread is simply dropped. When
// the lock is held (by a thread the process ended), it does nothing rather than wait.
void LogShutdown(LogClient& c);

}  // namespace orvane
