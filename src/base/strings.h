// Narrow (byte) and wide (UTF-16 unit) strings, and the conversions between them.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

using CKwStr = std::string;      // bytes
using CKwStrW = std::u16string;  // UTF-16 units on every platform

// UTF-8 to UTF-16. Invalid, overlong, surrogate-coding and truncated sequences each
// become U+FFFD, so no lone surrogate can come out. An embedded NUL byte is kept.
CKwStrW Utf8ToUtf16(const char* text, std::size_t length);
// The same conversion, appended to `out` without a temporary string.
void AppendUtf8(CKwStrW& out, const char* text, std::size_t length);
inline CKwStrW Utf8ToUtf16(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, std::size_t length);
inline std::string Utf16ToUtf8(const CKwStrW& text) { return Utf16ToUtf8(text.data(), text.size()); }

// Widens ASCII text (for literals and formatted numbers); a byte above 0x7F becomes U+FFFD.
CKwStrW AsciiToUtf16(const char* text);

}  // namespace orvane
