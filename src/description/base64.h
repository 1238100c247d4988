// Base64 (standard alphabet) decoding that skips everything outside the alphabet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// The output bound for `length` characters: ((length + 3) / 4) * 3.
std::size_t Base64DecodedBound(std::size_t length);

// Decodes `length` characters of `text` into `buffer`. Characters outside A-Z a-z 0-9
// + / (the '=' fill, blanks, line breaks) are skipped wherever they stand; two, three
// leftover characters give one, two bytes, a single one none. Without a buffer gives
// the bound; with a capacity below the bound writes nothing and gives 0. Otherwise
// gives the bytes written.
std::size_t DecodeBase64(const char* text, std::size_t length, std::uint8_t* buffer, std::size_t capacity);

}  // namespace orvane
