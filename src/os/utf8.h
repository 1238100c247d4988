// The module's one UTF-8 codec. The POSIX backend converts paths and settings text
// with it at its boundary; the base library's strings are built on it.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// What the bytes that belong to no well-formed sequence become. A broken sequence is
// its longest valid prefix (a lead byte and the continuation bytes that fit it); the
// byte that broke it starts what follows.
enum class Utf8Invalid {
  REPLACE,  // one U+FFFD per broken sequence or stray byte, so no lone surrogate comes out
  LATIN1,   // each of those bytes as its Latin-1 character, as text in a Western code page reads
};

// Appends the UTF-16 form of `length` bytes of UTF-8 (NUL bytes kept) to `out`.
void AppendUtf8AsUtf16(std::u16string& out, const char* text, std::size_t length, Utf8Invalid invalid);

// Appends the UTF-8 form of `length` UTF-16 units to `out`; a lone surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(std::string& out, const char16_t* text, std::size_t length);

}  // namespace orvane
