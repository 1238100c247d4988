// orvane logd: the log server. Announces itself as the module expects, receives its
// datagrams on 127.0.0.1 and prints (or appends) each stream's lines with the time and
// the channel name; Ctrl-C withdraws the announcement and stops it.
#include <CLI.hpp>

#include <memory>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "base/strings.h"
#include "commands.h"
#include "config/log_port.h"
#include "diag/log_datagram.h"
#include "host_services.h"
#include "local_files.h"
#include "os/os.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

// Runs a single-threaded receive loop that turns datagrams into lines with a time and a channel.
// RunLogd takes the port first and announces it second, and on the way out withdraws the
// announcement before giving up the port. A datagram opens with a header that Little decodes; its
// hash picks the channel, and the map from hash to name carries over from one datagram to the
// next. The interrupt, the time limit and the line limit are tested before each receive. Start and
// stop messages go to stderr, which keeps them out of redirected output.
struct LogdOptions {
  std::string out;
  unsigned port = 0;  // 0: the logport setting beside the tool, or the built-in port
  // Zero means no limit, here and for lines.
  double seconds = 0;
  unsigned lines = 0;
};

std::string Now() {
  std::time_t now = std::time(nullptr);
  char text[32];
  // The text takes 19 characters for a four-digit year, so the buffer has room to spare. localtime
  // returns shared storage, so calls must stay on one thread.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return text;
}

std::uint32_t Little(const std::uint8_t* b, int n) {
  std::uint32_t v = 0;
  // Goes from the last byte down, so the first byte ends up lowest whatever the host's byte order:
  // hexadecimal 34 12 gives 12, then 1234. The result holds at most 4 bytes.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

int RunLogd(const LogdOptions& o) {
  CatchInterrupt();  // before the announcement, which may wait for another server to go
  orvane::OsLayer& os = orvane::Os();
  std::FILE* out = stdout;
  if (!o.out.empty() && !(out = OpenLocal(o.out, "a"))) return Fail("cannot append to " + o.out);
  // The address the module finds its server at with this tool's settings file.
  const ToolSettings& settings = LoadToolSettings();
  // The cast loses nothing, because the parser accepts only 1 to 65535 for the option.
  const std::uint16_t port = o.port != 0 ? static_cast<std::uint16_t>(o.port) : settings.logPort;
  const std::u16string name = orvane::LogServerEventNameFor(port);
  orvane::OsHandle socket = orvane::OS_INVALID_HANDLE, event = orvane::OS_INVALID_HANDLE;
  // The port must be open before the event is signalled, so that a module which sees the
  // announcement finds a receiver there.
  if (std::uint32_t e = os.OpenUdpServer(port, &socket))
    return Fail("cannot receive on 127.0.0.1:" + std::to_string(port) + " (error " + std::to_string(e) +
                "); is another log server running?");
  if (std::uint32_t e = os.CreateNamedEvent(name, &event)) {
    os.CloseUdpSocket(socket);
    return Fail("cannot announce the log server as " + orvane::Utf16ToUtf8(name) + " (error " + std::to_string(e) +
                "); is another log server running?");
  }
  os.SetEventObject(event);
  std::fprintf(stderr, "orvane logd: listening on 127.0.0.1:%u, announced as %s; Ctrl-C stops\n", port,
               orvane::Utf16ToUtf8(name).c_str());
  std::fflush(stderr);

  std::map<std::uint32_t, std::string> channels;  // by hash
  const auto start = std::chrono::steady_clock::now();
  unsigned lines = 0;
  orvane::LogDatagram datagram;
  while (!Interrupted()) {
    if (o.seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= o.seconds)
      break;
    if (o.lines > 0 && lines >= o.lines) break;
    std::uint32_t received = 0;
    // Any nonzero result leads back to the loop head, where the interrupt and the limits are
    // tested again.
    if (os.ReceiveUdp(socket, datagram.bytes, sizeof datagram.bytes, &received, 200) != 0) continue;
    // In a shorter datagram some header fields would be left over from an earlier one, and the
    // subtraction of 8 below could wrap around.
    if (received < orvane::LogDatagram::HEADER_BYTES) continue;
    const std::uint32_t hash = Little(datagram.bytes, 4);
    const std::uint32_t type = Little(datagram.bytes + 4, 2);
    // The length field is only the sender's claim, so the bytes that arrived cap it: a field of
    // 100 in a datagram of 58 bytes gives 50.
    const std::size_t length = std::min<std::size_t>(Little(datagram.bytes + 6, 2), received - 8);
    const char* payload = datagram.Payload();
    std::string& channel = channels[hash];
    // Text can arrive before the channel's name, for instance when the stream began before this
    // server did. The hash in hexadecimal serves as the name until then.
    if (channel.empty()) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", hash);
      channel = text;
    }
    if (type == orvane::LogDatagram::LOG_CHANNEL_NAME) {
      std::u16string wide;
      // Two bytes make one UTF-16 unit, low byte first, and an odd last byte is dropped. The casts
      // to unsigned keep a byte above 7F from spreading its sign bit over the unit.
      for (std::size_t i = 0; i + 1 < length; i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(payload[i]) |
                                             static_cast<std::uint8_t>(payload[i + 1]) << 8));
      // The reference points at the map element, so later datagrams with this hash show the name
      // too.
      channel = orvane::Utf16ToUtf8(wide);
      std::fprintf(out, "%s [%s] stream starts\n", Now().c_str(), channel.c_str());
    } else if (type == orvane::LogDatagram::LOG_TEXT) {
      std::fprintf(out, "%s [%s] %s\n", Now().c_str(), channel.c_str(), Trimmed(std::string(payload, length)).c_str());
      // Counts text datagrams, so one with several line breaks inside counts once; start and close
      // lines do not count.
      ++lines;
    } else if (type == orvane::LogDatagram::LOG_CLOSE) {
      std::fprintf(out, "%s [%s] stream closed\n", Now().c_str(), channel.c_str());
    }
    // Flushed for each datagram, so that someone following a file or a pipe sees lines as they
    // arrive.
    std::fflush(out);
  }
  // Reset before it is closed, since a named event can outlive this handle while another process
  // has it open, and would then still look announced.
  os.ResetEventObject(event);
  os.CloseHandle(event);
  os.CloseUdpSocket(socket);
  if (out != stdout) std::fclose(out);
  std::fprintf(stderr, "orvane logd: stopped after %u lines; announcement withdrawn\n", lines);
  return 0;
}

}  // namespace

Run AddLogd(CLI::App& app) {
  auto o = std::make_shared<LogdOptions>();
  CLI::App* c = app.add_subcommand("logd", "run the log server: receive and print the module's log lines");
  c->add_option("-o,--out", o->out, "append the lines to this file instead of printing them");
  c->add_option("--port", o->port,
                "receive on this port (and announce the name that goes with it) instead of the logport setting's")
      ->check(CLI::Range(1, 65535));
  c->add_option("--seconds", o->seconds, "stop after this many seconds");
  c->add_option("--lines", o->lines, "stop after this many text lines");
  return [o] { return RunLogd(*o); };
}

}  // namespace orvane_tool
