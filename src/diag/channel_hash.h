// The log channel's identity on the wire: a CRC-32 style hash (polynomial 0x04C11DB7,
// most significant bit first, no reflection, no final XOR) of the channel's file name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// Entry i: i << 24 run through 8 shift-and-XOR steps of the polynomial.
const std::array<std::uint32_t, 256>& ChannelHashTable();

// Hash of the UTF-16LE bytes of the part of `name` after its last backslash (the
// whole name when it has none). An empty file-name part hashes to 0.
std::uint32_t ChannelHash(const char16_t* name, std::size_t units);

}  // namespace orvane
