// The log client's datagram socket, and the receiving side that tests' log servers use.
// Winsock is set up by the host; this backend never calls WSAStartup.
#include "os/win32/win32.h"

#include <winsock2.h>

#include "os/win32/backend.h"

namespace orvane::win32 {

static_assert(sizeof(SOCKET) == sizeof(OsHandle), "OsHandle holds a SOCKET");

namespace {

// Must run straight after the failed call, before another socket call replaces the thread's code.
// A code of 0 is replaced, so a failure never reads as success.
std::uint32_t SocketError() {
  int code = ::WSAGetLastError();
  return code != 0 ? static_cast<std::uint32_t>(code) : ERROR_INVALID_FUNCTION;
}

// Port and address are stored in network byte order. Port 0 makes bind pick a free port, which
// GetUdpPort can then report.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::uint32_t Win32Os::OpenUdpSocket(OsHandle* socket) {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    *socket = OS_INVALID_HANDLE;
    return SocketError();
  }
  *socket = static_cast<OsHandle>(s);
  return 0;
}

// Sends one datagram to `port` on this machine only. A result of 0 means the system took the
// datagram, not that anyone received it.
std::uint32_t Win32Os::SendUdp(OsHandle socket, std::uint16_t port, const void* data, std::uint32_t count) {
  const sockaddr_in to = Loopback(port);
  int sent = ::sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(count), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent == SOCKET_ERROR ? SocketError() : 0;
}

std::uint32_t Win32Os::CloseUdpSocket(OsHandle socket) {
  return ::closesocket(static_cast<SOCKET>(socket)) == SOCKET_ERROR ? SocketError() : 0;
}

std::uint32_t Win32Os::OpenUdpServer(std::uint16_t port, OsHandle* socket) {
  if (std::uint32_t result = OpenUdpSocket(socket)) return result;
  const sockaddr_in address = Loopback(port);
  if (::bind(static_cast<SOCKET>(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      SOCKET_ERROR) {
    // Read the code before closesocket, which can overwrite it; the caller then gets the reason
    // bind failed and an invalid handle.
    std::uint32_t result = SocketError();
    ::closesocket(static_cast<SOCKET>(*socket));
    *socket = OS_INVALID_HANDLE;
    return result;
  }
  return 0;
}

std::uint32_t Win32Os::GetUdpPort(OsHandle socket, std::uint16_t* port) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR)
    return SocketError();
  *port = ::ntohs(address.sin_port);
  return 0;
}

std::uint32_t Win32Os::ReceiveUdp(OsHandle socket, void* buffer, std::uint32_t capacity, std::uint32_t* received,
                                  std::uint32_t timeoutMs) {
  *received = 0;
  const SOCKET s = static_cast<SOCKET>(socket);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
  // Winsock ignores the first argument. A null limit waits without end, while a timeout of 0 only
  // polls.
  int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs == INFINITE ? nullptr : &limit);
  if (ready == SOCKET_ERROR) return SocketError();
  if (ready == 0) return WAIT_TIMEOUT;
  int got = ::recv(s, static_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (got == SOCKET_ERROR) {
    // A datagram longer than the buffer arrives cut, as on POSIX.
    if (::WSAGetLastError() != WSAEMSGSIZE) return SocketError();
    // recv has filled the buffer but returned an error, so the count is the capacity. With a
    // 4-byte buffer, a 10-byte datagram gives 4 bytes and result 0; the other 6 are lost.
    got = static_cast<int>(capacity);
  }
  *received = static_cast<std::uint32_t>(got);
  return 0;
}

}  // namespace orvane::win32
