// Fuzz input as the scanners see text: cut at its first NUL and copied to the heap with
// exactly one NUL at its end, so a read past the terminator is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orvane::fuzz {

struct FuzzText {
  std::unique_ptr<char[]> text;
  std::size_t length;
};

inline FuzzText NulTerminatedCopy(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
  std::unique_ptr<char[]> text(new char[length + 1]);
  if (length != 0) std::memcpy(text.get(), data, length);
  text[length] = '\0';
  return {std::move(text), length};
}

}  // namespace orvane::fuzz
