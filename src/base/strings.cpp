// UTF-8 to UTF-16 and back, and ASCII widening, for paths and log text.
#include "base/strings.h"

#include "os/utf8.h"

namespace orvane {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

}  // namespace

void AppendUtf8(CKwStrW& out, const char* text, std::size_t length) {
  AppendUtf8AsUtf16(out, text, length, Utf8Invalid::REPLACE);
}

CKwStrW Utf8ToUtf16(const char* text, std::size_t length) {
  CKwStrW out;
  AppendUtf8(out, text, length);
  return out;
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t length) {
  std::string out;
  AppendUtf16AsUtf8(out, text, length);
  return out;
}

CKwStrW AsciiToUtf16(const char* text) {
  CKwStrW out;
  // Null gives an empty string.
  if (text == nullptr) return out;
  for (; *text != '\0'; ++text) {
    // Where plain char is signed, byte 0xE9 would be negative and pass the ASCII test below.
    const auto byte = static_cast<unsigned char>(*text);
    out.push_back(byte < 0x80 ? static_cast<char16_t>(byte) : REPLACEMENT);
  }
  return out;
}

}  // namespace orvane
