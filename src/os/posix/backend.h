// The POSIX backend: each call of the layer done with the system's own means and
// answered in Win32 terms. Its members are defined by topic in fs.cpp, overlapped.cpp,
// volume.cpp, sync.cpp, named_event.cpp, port.cpp, memory.cpp, env.cpp, profile.cpp,
// udp.cpp and time.cpp; handle closing lives in backend.cpp.
#pragma once

#include "os/os.h"

namespace orvane::posix {

class PosixOs final : public OsLayer {
 public:
#define ORVANE_OS_DECLARE(name, params, args) std::uint32_t name params override;
  ORVANE_OS_CALLS(ORVANE_OS_DECLARE)
#undef ORVANE_OS_DECLARE

  std::u16string ReadProfileString(const std::u16string& file, const std::u16string& section,
                                   const std::u16string& key, const std::u16string& fallback,
                                   std::size_t capacity) override;
  std::uint32_t ReadProfileInt(const std::u16string& file, const std::u16string& section,
                               const std::u16string& key, std::int32_t fallback) override;

  std::uint32_t TickCount() override;
  std::int64_t UnixTime() override;
  OsLocalTime LocalTime() override;
  void Sleep(std::uint32_t ms) override;
  void YieldProcessor() override;
};

}  // namespace orvane::posix
