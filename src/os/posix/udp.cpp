// The log client's datagram socket, and the receiving side that tests' log servers use.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/objects.h"
#include "os/posix/wait.h"

namespace orvane::posix {

namespace {

// Owns its descriptor: the destructor closes it, so code that has handed an fd to a SocketObject
// must not close it as well.
class SocketObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::Socket;

  explicit SocketObject(int fd) : Object(KIND), fd_(fd) {}
  ~SocketObject() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// Port and address are stored in network byte order, as the socket calls expect. Both sending and
// binding use this address, so the traffic stays on the local machine.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Waits until `fd` has a datagram: 0, WAIT_TIMEOUT, or the error of the wait.
std::uint32_t WaitReadable(int fd, std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that signals do not lengthen the wait: a 100 ms wait interrupted after 30 ms
  // goes on for about 70.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A negative timeout makes poll wait without limit, which is what INFINITE_WAIT asks for.
    int wait = -1;
    if (timeoutMs != INFINITE_WAIT) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, wait);
    // poll also returns for a pending socket error; the recv that follows in ReceiveUdp then
    // reports it.
    if (ready > 0) return 0;
    if (ready == 0) return err::WAIT_TIMEOUT;
    if (errno != EINTR) return LastError();
  }
}

}  // namespace

std::uint32_t PosixOs::OpenUdpSocket(OsHandle* socket) {
  *socket = OS_INVALID_HANDLE;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return LastError();
  std::shared_ptr<SocketObject> object = NewObject<SocketObject>(fd);
  // Without an object nothing owns the descriptor yet, so it is closed by hand; from here on the
  // object's destructor does it.
  if (!object) {
    ::close(fd);
    return err::NOT_ENOUGH_MEMORY;
  }
  return AddObject(std::move(object), socket);
}

std::uint32_t PosixOs::SendUdp(OsHandle socket, std::uint16_t port, const void* data, std::uint32_t count) {
  Ref<SocketObject> s = Find<SocketObject>(socket);
  if (!s) return code::WSA_NOT_SOCKET;
  const sockaddr_in to = Loopback(port);
  ssize_t sent;
  do {
    // A datagram goes out whole or not at all, so there is no partial count to continue from, only
    // an interrupted call to repeat.
    sent = ::sendto(s->fd(), data, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? LastError() : 0;
}

std::uint32_t PosixOs::CloseUdpSocket(OsHandle socket) {
  const ObjectKind kind = ObjectKind::Socket;
  return RemoveObject(socket, &kind) != 0 ? code::WSA_NOT_SOCKET : 0;
}

// With port 0 the system picks a free port, which GetUdpPort then reports. On failure the socket
// is removed again and the caller gets OS_INVALID_HANDLE.
std::uint32_t PosixOs::OpenUdpServer(std::uint16_t port, OsHandle* socket) {
  if (std::uint32_t result = OpenUdpSocket(socket)) return result;
  Ref<SocketObject> s = Find<SocketObject>(*socket);
  const sockaddr_in address = Loopback(port);
  if (!s || ::bind(s->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The code is taken before CloseUdpSocket, whose own calls may overwrite errno.
    std::uint32_t result = s ? LastError() : code::WSA_NOT_SOCKET;
    CloseUdpSocket(*socket);
    *socket = OS_INVALID_HANDLE;
    return result;
  }
  return 0;
}

std::uint32_t PosixOs::GetUdpPort(OsHandle socket, std::uint16_t* port) {
  Ref<SocketObject> s = Find<SocketObject>(socket);
  if (!s) return code::WSA_NOT_SOCKET;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(s->fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return LastError();
  *port = ntohs(address.sin_port);
  return 0;
}

std::uint32_t PosixOs::ReceiveUdp(OsHandle socket, void* buffer, std::uint32_t capacity, std::uint32_t* received,
                                  std::uint32_t timeoutMs) {
  *received = 0;
  Ref<SocketObject> s = Find<SocketObject>(socket);
  if (!s) return code::WSA_NOT_SOCKET;
  if (std::uint32_t result = WaitReadable(s->fd(), timeoutMs)) return result;
  ssize_t got;
  do {
    // MSG_DONTWAIT keeps the read from blocking beyond the caller's timeout. A datagram longer
    // than the capacity is cut and its rest lost; an empty one is a success with 0 bytes received.
    got = ::recv(s->fd(), buffer, capacity, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // Another reader may have taken the datagram between the wait and the read.
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? err::WAIT_TIMEOUT : LastError();
  *received = static_cast<std::uint32_t>(got);
  return 0;
}

}  // namespace orvane::posix
