// One record to the log server: an 8-byte little-endian header (channel hash, record
// type, payload length) and the payload. The datagram sent is exactly header + payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

struct LogDatagram {
  enum RecordType : std::uint16_t {
    LOG_CHANNEL_NAME = 1,  // payload: the channel name, UTF-16LE, no terminator
    LOG_CLOSE = 2,         // payload: 8 bytes that carry nothing
    LOG_TEXT = 3,          // payload: narrow text, no terminator
  };

  static constexpr std::size_t HEADER_BYTES = 8;
  static constexpr std::size_t PAYLOAD_BYTES = 1560;

  // Written byte by byte, so the wire order does not depend on the host's.
  void SetHeader(std::uint32_t hash, RecordType type, std::uint16_t length) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(hash >> (8 * i));
    bytes[4] = static_cast<std::uint8_t>(type);
    bytes[5] = static_cast<std::uint8_t>(type >> 8);
    bytes[6] = static_cast<std::uint8_t>(length);
    bytes[7] = static_cast<std::uint8_t>(length >> 8);
  }
  std::uint16_t Length() const { return static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8)); }
  std::uint32_t SizeToSend() const { return static_cast<std::uint32_t>(HEADER_BYTES + Length()); }

  char* Payload() { return reinterpret_cast<char*>(bytes + HEADER_BYTES); }

  std::uint8_t bytes[HEADER_BYTES + PAYLOAD_BYTES] = {};
};

}  // namespace orvane
