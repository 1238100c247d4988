// Named events between processes, as the log server announces itself: the event
// "Global\name" is the file /tmp/name.lock, and it is signalled while the server
// holds an exclusive flock on it. The file is never removed, so a client cannot tell
// a stopped server from one that never ran; both mean "not signalled".
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/objects.h"
#include "os/posix/paths.h"
#include "os/posix/wait.h"

namespace orvane::posix {

namespace {

constexpr int SERVER_LOCK_ATTEMPTS = 100;  // a client holds its shared lock for an instant
constexpr std::chrono::milliseconds SERVER_LOCK_PAUSE{2};
constexpr std::chrono::milliseconds CLIENT_POLL{5};

class NamedEventObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::NamedEvent;

  NamedEventObject(int fd, bool server) : Object(KIND), fd_(fd), server_(server) {}
  ~NamedEventObject() override { ::close(fd_); }  // also lets go of the server's lock

  // A wait that is not over at once looks again every few milliseconds.
  std::uint32_t Wait(std::uint32_t timeoutMs) override {
    if (server_) return 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::uint32_t result = Probe();
      if (result != err::WAIT_TIMEOUT) return result;
      if (timeoutMs != INFINITE_WAIT &&
          std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs))
        return result;
      std::this_thread::sleep_for(CLIENT_POLL);
    }
  }

 private:
  // A shared lock is refused while the server holds its exclusive one.
  std::uint32_t Probe() {
    int result;
    do {
      result = ::flock(fd_, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return errno == EWOULDBLOCK ? 0 : LastError();
    ::flock(fd_, LOCK_UN);
    return err::WAIT_TIMEOUT;
  }

  const int fd_;
  const bool server_;
};

// "Global\ovlogserver" -> "/tmp/ovlogserver.lock": the last part of the name, lower case.
std::uint32_t LockFilePath(const std::u16string& name, std::string* path) {
  std::u16string::size_type backslash = name.rfind(u'\\');
  std::u16string last = backslash == std::u16string::npos ? name : name.substr(backslash + 1);
  for (char16_t& c : last) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'/') c = u'_';
  }
  std::string native;
  if (std::uint32_t result = NativePath(last, &native)) return result;
  if (native.empty()) return err::INVALID_PARAMETER;
  *path = "/tmp/" + native + ".lock";
  return 0;
}

std::uint32_t LockExclusively(int fd) {
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LastError();
    if (attempt + 1 >= SERVER_LOCK_ATTEMPTS) return err::ALREADY_EXISTS;  // another server runs
    std::this_thread::sleep_for(SERVER_LOCK_PAUSE);
  }
}

std::uint32_t AddNamedEvent(int fd, bool server, OsHandle* event) {
  std::shared_ptr<NamedEventObject> object = NewObject<NamedEventObject>(fd, server);
  if (!object) {
    ::close(fd);
    return err::NOT_ENOUGH_MEMORY;
  }
  return AddObject(std::move(object), event);
}

}  // namespace

std::uint32_t PosixOs::OpenNamedEvent(const std::u16string& name, OsHandle* event) {
  *event = OS_INVALID_HANDLE;
  std::string path;
  try {
    if (std::uint32_t result = LockFilePath(name, &path)) return result;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? err::FILE_NOT_FOUND : LastError();
  return AddNamedEvent(fd, false, event);
}

std::uint32_t PosixOs::CreateNamedEvent(const std::u16string& name, OsHandle* event) {
  *event = OS_INVALID_HANDLE;
  std::string path;
  try {
    if (std::uint32_t result = LockFilePath(name, &path)) return result;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return LastError();
  if (std::uint32_t result = LockExclusively(fd)) {
    ::close(fd);
    return result;
  }
  return AddNamedEvent(fd, true, event);
}

}  // namespace orvane::posix
