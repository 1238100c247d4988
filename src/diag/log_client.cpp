// The log client's stream: server looked for, channel name and header line sent first,
// each message one datagram, the closing record at unload.
#include "diag/log_client.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "diag/channel_hash.h"
#include "os/os.h"

namespace orvane {

namespace {

constexpr char HEADER_FORMAT[] = "<ovlog 1.10.4.27>%04u-%02u-%02u %02u:%02u:%02u</ovlog>\r\n\r\n";
constexpr std::size_t HEADER_BUFFER = 56;
constexpr std::size_t PREFIX_CHARS = 10;  // "hh:mm:ss" and two spaces
constexpr std::size_t MESSAGE_MAX = 1546;
constexpr std::size_t CLOSE_PAYLOAD = 8;
constexpr std::uint16_t SENT_LEVEL_LIMIT = 1;

// The server's address is the OS layer's (127.0.0.1:61166 and "Global\ovlogserver"
// unless a test process chose its own).
void Send(LogClient& c) { Os().SendUdp(c.socket, LogServerPort(), c.datagram.bytes, c.datagram.SizeToSend()); }

void DropStream(LogClient& c) {
  if (c.socket == OS_INVALID_HANDLE) return;
  Os().CloseUdpSocket(c.socket);
  c.socket = OS_INVALID_HANDLE;
}

void SendChannelName(LogClient& c) {
  char* payload = c.datagram.Payload();
  std::size_t i = 0;
  for (char16_t unit : c.channel.name) {
    payload[i++] = static_cast<char>(unit & 0xFF);
    payload[i++] = static_cast<char>(unit >> 8);
  }
  c.datagram.SetHeader(c.channel.hash, LogDatagram::LOG_CHANNEL_NAME, c.channel.nameBytes);
  Send(c);
}

void SendHeaderLine(LogClient& c) {
  OsLocalTime t = Os().LocalTime();
  int n = std::snprintf(c.datagram.Payload(), HEADER_BUFFER, HEADER_FORMAT, t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
  auto length = static_cast<std::uint16_t>(n < 0 ? 0 : std::min<std::size_t>(n, HEADER_BUFFER - 1));
  c.datagram.SetHeader(c.channel.hash, LogDatagram::LOG_TEXT, length);
  Send(c);
}

// False when no socket could be made; the next message tries again.
bool StartStream(LogClient& c) {
  OsHandle socket = OS_INVALID_HANDLE;
  if (Os().OpenUdpSocket(&socket) != 0) return false;
  c.socket = socket;
  SendChannelName(c);
  SendHeaderLine(c);
  return true;
}

bool ServerRunning(LogClient& c) {
  OsLayer& os = Os();
  if (c.serverEvent == OS_INVALID_HANDLE) {
    OsHandle event = OS_INVALID_HANDLE;
    try {
      if (os.OpenNamedEvent(LogServerEventName(), &event) != 0) return false;
    } catch (...) {
      return false;  // no memory for the name: the next message tries again
    }
    c.serverEvent = event;
  }
  return os.WaitForObject(c.serverEvent, 0) == 0;
}

void WritePrefix(char* payload) {
  OsLocalTime t = Os().LocalTime();
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02u:%02u:%02u  ", t.hour % 100, t.minute % 100, t.second % 100);
  std::memcpy(payload, prefix, PREFIX_CHARS);
}

// The text (prefix and message) is in the payload area; ends it and sends it.
void SendTextAndEnd(LogClient& c, std::size_t messageLength) {
  char* payload = c.datagram.Payload();
  std::size_t length = PREFIX_CHARS + messageLength;
  if (payload[length - 1] != '\n') {
    payload[length++] = '\r';
    payload[length++] = '\n';
  }
  c.datagram.SetHeader(c.channel.hash, LogDatagram::LOG_TEXT, static_cast<std::uint16_t>(length));
  Send(c);
  c.lock.Release();
}

// Under the lock: closes the stream and the server event and leaves the channel unnamed.
void ForgetLogServer(LogClient& c) {
  DropStream(c);
  if (c.serverEvent != OS_INVALID_HANDLE) Os().CloseHandle(c.serverEvent);
  c.serverEvent = OS_INVALID_HANDLE;
  c.channel = LogChannel{};
}

}  // namespace

LogClient::~LogClient() {
  DropStream(*this);
  if (serverEvent != OS_INVALID_HANDLE) Os().CloseHandle(serverEvent);
}

void SetLogChannel(LogClient& c, const std::u16string& name) {
  LogChannel named;
  try {
    named.name = name.substr(0, LogDatagram::PAYLOAD_BYTES / 2);
  } catch (...) {
    return;  // no memory: the channel stays as it was
  }
  named.nameBytes = static_cast<std::uint16_t>(named.name.size() * 2);
  named.levelLimit = SENT_LEVEL_LIMIT;
  named.hash = ChannelHash(named.name.data(), named.name.size());
  const bool sending = !named.name.empty();
  if (!c.lock.Ready()) return;
  c.lock.Take();
  // A stream announces one name; a new name needs a new stream.
  DropStream(c);
  std::swap(c.channel, named);
  c.lock.Release();
  c.gate.store(sending ? SENT_LEVEL_LIMIT : NOTHING_SENT, std::memory_order_release);
}

bool LogBegin(LogClient& c, std::uint32_t level) {
  if (static_cast<std::int64_t>(level) > c.gate.load(std::memory_order_acquire)) return false;
  c.lock.Take();
  // The channel may have been cleared between the check and the lock.
  if (c.channel.name.empty() || level > c.channel.levelLimit) {
    c.lock.Release();
    return false;
  }
  if (!ServerRunning(c)) {
    // The server went away: the stream ends without a closing record.
    DropStream(c);
    c.lock.Release();
    return false;
  }
  if (c.socket != OS_INVALID_HANDLE || StartStream(c)) return true;
  c.lock.Release();
  return false;
}

void LogPrintf(LogClient& c, std::uint32_t level, const char* format, ...) {
  if (!LogBegin(c, level)) return;
  char* payload = c.datagram.Payload();
  WritePrefix(payload);
  char* message = payload + PREFIX_CHARS;
  // Cleared first, so a formatting failure sends what it wrote up to a NUL and never
  // the bytes of an earlier message.
  std::memset(message, 0, MESSAGE_MAX + 1);
  std::va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, MESSAGE_MAX + 1, format ? format : "", args);
  va_end(args);
  std::size_t length = n >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), MESSAGE_MAX)
                              : static_cast<std::size_t>(std::find(message, message + MESSAGE_MAX, '\0') - message);
  SendTextAndEnd(c, length);
}

void LogPuts(LogClient& c, std::uint32_t level, const char* text) {
  if (!LogBegin(c, level)) return;
  char* payload = c.datagram.Payload();
  WritePrefix(payload);
  std::size_t length = 0;
  if (text)
    while (length < MESSAGE_MAX && text[length] != '\0') ++length;
  if (length) std::memcpy(payload + PREFIX_CHARS, text, length);
  SendTextAndEnd(c, length);
}

void LogShutdown(LogClient& c) {
  c.gate.store(NOTHING_SENT, std::memory_order_release);
  // At process exit the lock may belong to a thread that no longer runs; waiting for
  // it would hang the exit.
  if (!c.lock.TryTake()) return;
  if (c.socket != OS_INVALID_HANDLE) {
    c.datagram.SetHeader(c.channel.hash, LogDatagram::LOG_CLOSE, CLOSE_PAYLOAD);
    Send(c);
  }
  ForgetLogServer(c);
  c.lock.Release();
}

}  // namespace orvane
