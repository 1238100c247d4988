// UTF-16LE bytes of a text, as the channel-name record carries them.
#pragma once

#include <string>

namespace orvane::test {

inline std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace orvane::test
