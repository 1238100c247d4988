// The POSIX backend: each call of the layer done with the system's own means and
// answered in Win32 terms. Its members are defined by topic in fs.cpp, overlapped.cpp,
// volume.cpp, sync.cpp, named_event.cpp, port.cpp, memory.cpp, env.cpp, profile.cpp,
// udp.cpp and time.cpp; handle closing lives in backend.cpp.
#pragma once

#include "os/os.h"

namespace orvane::posix {

class PosixOs final : public OsLayer {
 public:
  ORVANE_OS_BACKEND_MEMBERS
};

}  // namespace orvane::posix
