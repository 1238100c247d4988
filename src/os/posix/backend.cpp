// The POSIX backend as the platform's layer, kept past exit, and its one close for
// every kind of handle.
#include "os/posix/backend.h"

#include "os/immortal.h"
#include "os/posix/objects.h"

namespace orvane {

OsLayer& PlatformOs() {
  // Never destroyed: the backend's writer thread and the module's own thread may still
  // reach the layer while the process exits.
  return Immortal<posix::PosixOs>();
}

namespace posix {

// Any handle: files, events, ports, named events and sockets alike.
std::uint32_t PosixOs::CloseHandle(OsHandle handle) { return RemoveObject(handle); }

}  // namespace posix
}  // namespace orvane
