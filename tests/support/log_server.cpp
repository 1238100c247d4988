#include "support/log_server.h"

#include "config/log_port.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

namespace orvane::test {

namespace {

constexpr std::uint32_t POLL_MS = 20;         // how often the collector looks at its stop flag
constexpr std::uint32_t RETRY_MS = 50;        // between attempts on an address another server holds
constexpr std::uint32_t BUFFER_BYTES = 4096;  // more than any record the module sends

OsLayer& Backend() { return PlatformOs(); }

// Lower case, so that the POSIX lock file is named exactly as the name says; in the
// session's own namespace on Windows, where only privileged processes make global names.
const std::u16string& ProcessEventName() {
  static const std::u16string name = [] {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(std::random_device{}()));
    std::u16string text = u"Local\\ovlogserver-test-";
    for (const char* c = tag; *c; ++c) text += static_cast<char16_t>(*c);
    return text;
  }();
  return name;
}

#ifndef _WIN32
// The POSIX backend keeps a named event as "/tmp/<last part of the name>.lock" and never
// removes it; the files of the names only this process uses go when the process ends.
struct LockFileRemover {
  std::mutex mutex;
  std::set<std::string> paths;
  void Remember(const std::u16string& eventName) {
    std::string last;
    for (char16_t c : eventName.substr(eventName.rfind(u'\\') + 1))
      last += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    std::lock_guard<std::mutex> lock(mutex);
    paths.insert("/tmp/" + last + ".lock");
  }
  ~LockFileRemover() {
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove(path, ignored);
  }
};
LockFileRemover g_lockFiles;
#endif

LogRecord Parse(const std::uint8_t* b, std::uint32_t size) {
  LogRecord r;
  r.size = size;
  if (size < 8) return r;
  r.hash = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
  r.type = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
  r.length = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
  r.payload.assign(reinterpret_cast<const char*>(b) + 8, size - 8);
  return r;
}

// Runs `attempt` until it succeeds or `patienceMs` is up; the last result.
template <class Attempt>
std::uint32_t Patiently(std::uint32_t patienceMs, Attempt attempt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  for (;;) {
    std::uint32_t result = attempt();
    if (result == 0 || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_MS));
  }
}

}  // namespace

LogServerAddress RealLogServerAddress() { return {LogServerEventNameFor(DEFAULT_LOG_PORT), DEFAULT_LOG_PORT}; }

LogServerAddress ProcessLogServerAddress() { return {ProcessEventName(), LogServerPort()}; }

LogServerAddress PortNamedLogServerAddress() {
  LogServerAddress address;
  address.namedAfterPort = true;
  return address;
}

bool UseOwnLogServerAddress() {
  SetLogServerAddress(ProcessEventName(), 0);  // no port until a server is bound
  return true;
}

TestLogServer::TestLogServer(LogServerAddress address, std::uint32_t patienceMs)
    : address_(std::move(address)), eventName_(address_.eventName) {
  StartWinsock();
  const bool own = address_.eventName == ProcessEventName();
  error_ = Patiently(patienceMs, [&] {
    std::uint32_t result = Backend().OpenUdpServer(address_.port, &socket_);
    // The port this process used before may have been taken meanwhile: any will do.
    if (result != 0 && own && address_.port != 0) result = Backend().OpenUdpServer(0, &socket_);
    return result;
  });
  if (error_ == 0) error_ = Backend().GetUdpPort(socket_, &port_);
  if (error_ != 0) return;
  if (address_.namedAfterPort) eventName_ = LogServerEventNameFor(port_);
  if (own) SetLogServerAddress(address_.eventName, port_);
  collector_ = std::thread([this] { Collect(); });
  error_ = Announce(patienceMs);
}

TestLogServer::~TestLogServer() {
  Stop();
  stopping_.store(true);
  if (collector_.joinable()) collector_.join();
  if (IsValidHandle(socket_)) Backend().CloseUdpSocket(socket_);
}

std::uint32_t TestLogServer::Announce(std::uint32_t patienceMs) {
  if (IsValidHandle(event_)) return 0;
  std::uint32_t result = Patiently(patienceMs, [&] { return Backend().CreateNamedEvent(eventName_, &event_); });
  if (result != 0) return result;
#ifndef _WIN32
  if (eventName_ != LogServerEventNameFor(DEFAULT_LOG_PORT)) g_lockFiles.Remember(eventName_);
#endif
  // On Windows a client that kept its handle kept the event, in the state the last
  // server left it; creating it again does not signal it. Elsewhere this does nothing.
  Backend().SetEventObject(event_);
  return 0;
}

void TestLogServer::Stop() {
  if (!IsValidHandle(event_)) return;
  // Reset first: on Windows the event lives on, signalled, in every client's handle.
  Backend().ResetEventObject(event_);
  Backend().CloseHandle(event_);
  event_ = OS_INVALID_HANDLE;
}

std::uint32_t TestLogServer::Start() {
  if (!IsValidHandle(socket_)) return error_;
  error_ = Announce(0);
  return error_;
}

void TestLogServer::Collect() {
  std::vector<std::uint8_t> buffer(BUFFER_BYTES);
  while (!stopping_.load()) {
    std::uint32_t received = 0;
    std::uint32_t result =
        Backend().ReceiveUdp(socket_, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &received, POLL_MS);
    if (result == err::WAIT_TIMEOUT) continue;
    if (result != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));  // never spin on a failing socket
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(Parse(buffer.data(), received));
    }
    arrived_.notify_all();
  }
}

std::vector<LogRecord> TestLogServer::WaitFor(std::size_t count, std::uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return records_.size() >= count; });
  return records_;
}

}  // namespace orvane::test
