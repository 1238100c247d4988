// The RC4 stream cipher, in place. Enciphering and deciphering are the same step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

class Rc4 {
 public:
  // Key schedule over the 256-entry state, key bytes used cyclically; keyLength >= 1.
  Rc4(const std::uint8_t* key, std::size_t keyLength);
  // XORs the next `length` keystream bytes into `data`; successive calls continue the stream.
  void Apply(std::uint8_t* data, std::size_t length);

 private:
  std::uint8_t state_[256];
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

}  // namespace orvane
