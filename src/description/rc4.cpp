// The cipher's key schedule and keystream step.
#include "description/rc4.h"

#include <utility>

namespace orvane {

Rc4::Rc4(const std::uint8_t* key, std::size_t keyLength) {
  for (int k = 0; k < 256; ++k) state_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    // The cast wraps the sum modulo 256, so j stays a valid index.
    j = static_cast<std::uint8_t>(j + state_[k] + key[static_cast<std::size_t>(k) % keyLength]);
    std::swap(state_[k], state_[j]);
  }
}

void Rc4::Apply(std::uint8_t* data, std::size_t length) {
  std::uint8_t i = i_, j = j_;
  for (std::size_t n = 0; n < length; ++n) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + state_[i]);
    std::swap(state_[i], state_[j]);
    data[n] ^= state_[static_cast<std::uint8_t>(state_[i] + state_[j])];
  }
  // Kept for the next call: 3 bytes and then 5 give the same as 8 at once.
  i_ = i;
  j_ = j;
}

}  // namespace orvane
