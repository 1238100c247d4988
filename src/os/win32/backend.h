// The Win32 backend: each call is the matching system function with its error code.
// Its members are defined by topic in fs.cpp, overlapped.cpp, volume.cpp, sync.cpp,
// named_event.cpp, port.cpp, memory.cpp, env.cpp, profile.cpp, udp.cpp and time.cpp.
#pragma once

#include "os/os.h"

namespace orvane::win32 {

class Win32Os final : public OsLayer {
 public:
  ORVANE_OS_BACKEND_MEMBERS
};

}  // namespace orvane::win32
