// Winsock is set up by the host; this backend never calls WSAStartup.
#include "os/win32/win32.h"

#include <winsock2.h>

#include "os/win32/backend.h"

namespace orvane::win32 {

static_assert(sizeof(SOCKET) == sizeof(OsHandle), "OsHandle holds a SOCKET");

namespace {

std::uint32_t SocketError() {
  int code = ::WSAGetLastError();
  return code != 0 ? static_cast<std::uint32_t>(code) : ERROR_INVALID_FUNCTION;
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

std::uint32_t Win32Os::SendUdp(OsHandle socket, std::uint16_t port, const void* data,
                               std::uint32_t count) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(port);
  to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int sent = ::sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data),
                      static_cast<int>(count), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent == SOCKET_ERROR ? SocketError() : 0;
}

std::uint32_t Win32Os::CloseUdpSocket(OsHandle socket) {
  return ::closesocket(static_cast<SOCKET>(socket)) == SOCKET_ERROR ? SocketError() : 0;
}

}  // namespace orvane::win32
