// The channel hash's table, built at compile time, and the hash of a UTF-16 name.
#include "diag/channel_hash.h"

namespace orvane {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x04C11DB7u;

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ POLYNOMIAL : value << 1;
    table[i] = value;
  }
  return table;
}

// Built by the compiler, so it exists before any code of the module runs.
constexpr std::array<std::uint32_t, 256> TABLE = MakeTable();

// The new byte enters at the low end and the byte pushed out at the top picks the table entry. No
// zero bytes are fed at the end, so the name "A" (0x41, 0x00) hashes to 0x4100.
std::uint32_t Step(std::uint32_t h, std::uint8_t byte) { return ((h << 8) | byte) ^ TABLE[h >> 24]; }

}  // namespace

const std::array<std::uint32_t, 256>& ChannelHashTable() { return TABLE; }

std::uint32_t ChannelHash(const char16_t* name, std::size_t units) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < units; ++i)
    if (name[i] == u'\\') first = i + 1;
  std::uint32_t h = 0;
  for (std::size_t i = first; i < units; ++i) {
    // Low byte first by shifting, so the result does not depend on the host's byte order.
    h = Step(h, static_cast<std::uint8_t>(name[i] & 0xFF));
    h = Step(h, static_cast<std::uint8_t>(name[i] >> 8));
  }
  return h;
}

}  // namespace orvane
