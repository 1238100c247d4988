// The logport setting turned into a port and the log server's announced name.
#include "config/log_port.h"

namespace orvane {

namespace {
constexpr char16_t DEFAULT_EVENT_NAME[] = u"Global\\ovlogserver";
}

std::uint16_t LogPortFromSetting(std::uint32_t value) {
  // The range is tested before the cast, which would turn 65537 into 1.
  return value >= 1 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

std::u16string LogServerEventNameFor(std::uint16_t port) {
  std::u16string name = DEFAULT_EVENT_NAME;
  if (port == DEFAULT_LOG_PORT) return name;
  name += u'-';
  const std::string digits = std::to_string(port);
  for (char c : digits) name += static_cast<char16_t>(c);
  return name;
}

}  // namespace orvane
