// The log client's datagram socket.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/objects.h"

namespace orvane::posix {

namespace {

class SocketObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::Socket;

  explicit SocketObject(int fd) : Object(KIND), fd_(fd) {}
  ~SocketObject() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  const int fd_;
};

}  // namespace

std::uint32_t PosixOs::OpenUdpSocket(OsHandle* socket) {
  *socket = OS_INVALID_HANDLE;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return LastError();
  std::shared_ptr<SocketObject> object = NewObject<SocketObject>(fd);
  if (!object) {
    ::close(fd);
    return err::NOT_ENOUGH_MEMORY;
  }
  return AddObject(std::move(object), socket);
}

std::uint32_t PosixOs::SendUdp(OsHandle socket, std::uint16_t port, const void* data,
                               std::uint32_t count) {
  std::shared_ptr<SocketObject> s = Find<SocketObject>(socket);
  if (!s) return code::WSA_NOT_SOCKET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ssize_t sent;
  do {
    sent = ::sendto(s->fd(), data, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? LastError() : 0;
}

std::uint32_t PosixOs::CloseUdpSocket(OsHandle socket) {
  const ObjectKind kind = ObjectKind::Socket;
  return RemoveObject(socket, &kind) != 0 ? code::WSA_NOT_SOCKET : 0;
}

}  // namespace orvane::posix
