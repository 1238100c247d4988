// The attribute scanner of description elements. It looks for single-letter
// attributes by their '=' alone, so its quirks decide what a description means:
// an attribute is seen only when a space stands two characters before its '=' and a
// double quote right after it, and a number counts only when the closing quote
// follows it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

constexpr std::uint32_t DEFAULT_PIECE_ATTRIBUTES = 0x20;
constexpr std::uint32_t PIECE_ATTRIBUTE_MASK = 0x800031FFu;

// Bits of ScannedAttributes::unread: a number attribute whose value was there but not
// a number ending at its quote, so the field kept its default.
constexpr std::uint8_t UNREAD_O = 1, UNREAD_S = 2, UNREAD_T = 4, UNREAD_A = 8, UNREAD_X = 16;

struct ScannedAttributes {
  const char* name = nullptr;  // "n": raw bytes up to the closing quote; length 0 when missing
  std::size_t nameLength = 0;
  std::uint64_t o = 0;
  std::uint64_t s = 0;
  std::uint32_t t = 0;
  std::uint32_t a = DEFAULT_PIECE_ATTRIBUTES;  // masked with PIECE_ATTRIBUTE_MASK
  std::uint32_t x = 0;
  const char* m = nullptr;  // "m": raw base64 text
  std::size_t mLength = 0;
  std::uint8_t unread = 0;  // UNREAD_* bits, as the last value of each letter left them
};

// `text` is the tag text after the element letter, `length` bytes. With `allValues`
// false (folder levels) "x" and "m" are not read.
ScannedAttributes ScanAttributes(const char* text, std::size_t length, bool allValues);

// Reads a piece's tag in one walk, from `cursor` (the character after the element
// letter) inside [cursor, end), where *end is readable and no hexadecimal digit (the
// text's terminating NUL, as the XML scanner's tag reader is given it). When every
// attribute has the usual form (a space, a letter, '=', a double-quoted value) and no
// value that ScanAttributes would search holds an '=', gives where the tag ends (its
// '>' or the '/' of "/>", as the XML scanner finds it) and fills `found` with exactly
// what ScanAttributes(cursor, tag end - cursor, true) gives. Null for any other tag,
// which is then scanned and read as before.
const char* ReadPieceTag(const char* cursor, const char* end, ScannedAttributes* found);

// Reads a hexadecimal number from [begin, end) as the C library's base-16 conversion
// to a `bits`-wide unsigned (32 or 64) does: blanks, an optional sign ("-" negates in
// that width), an optional "0x", digits; too large gives the largest value. Gives the
// value and where it stopped; without digits 0 and `begin`.
std::uint64_t ReadHexNumber(const char* begin, const char* end, unsigned bits, const char** stop);

}  // namespace orvane
