// The base64 decoder of piece blobs: sextets gathered four at a time, any other byte
// skipped.
#include "description/base64.h"

namespace orvane {

namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Rounds up without adding to `length`, which could overflow: 5 gives (1 + 1) * 3 = 6.
std::size_t Base64DecodedBound(std::size_t length) { return (length / 4 + (length % 4 != 0 ? 1 : 0)) * 3; }

std::size_t DecodeBase64(const char* text, std::size_t length, std::uint8_t* buffer, std::size_t capacity) {
  const std::size_t bound = Base64DecodedBound(length);
  if (buffer == nullptr) return bound;
  // The bound counts skipped characters too, so the loop can write without checking capacity
  // again.
  if (capacity < bound) return 0;
  std::size_t written = 0;
  std::uint32_t group = 0;
  int held = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int sextet = SextetOf(text[i]);
    if (sextet < 0) continue;
    group = (group << 6) | static_cast<std::uint32_t>(sextet);
    if (++held == 4) {
      buffer[written++] = static_cast<std::uint8_t>(group >> 16);
      buffer[written++] = static_cast<std::uint8_t>(group >> 8);
      buffer[written++] = static_cast<std::uint8_t>(group);
      group = 0;
      held = 0;
    }
  }
  // Two sextets hold 12 bits, of which the low 4 are dropped: "QQ" gives 1040, and 1040 >> 4 is
  // 65. Three hold 18 and drop 2.
  if (held == 2) {
    buffer[written++] = static_cast<std::uint8_t>(group >> 4);
  } else if (held == 3) {
    buffer[written++] = static_cast<std::uint8_t>(group >> 10);
    buffer[written++] = static_cast<std::uint8_t>(group >> 2);
  }
  return written;
}

}  // namespace orvane
