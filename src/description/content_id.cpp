// A content id to and from its braced hexadecimal text.
#include "description/content_id.h"

namespace orvane {

namespace {

void AppendHexByte(std::u16string& text, std::uint8_t byte) {
  static const char16_t DIGITS[] = u"0123456789ABCDEF";
  text.push_back(DIGITS[byte >> 4]);
  text.push_back(DIGITS[byte & 0xF]);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseContentIdText(const std::string& text, ContentId* id) {
  std::string body = text;
  // Braces come off only as a pair; a lone one stays in and fails the checks below.
  if (body.size() == CONTENT_ID_TEXT_LENGTH && body.front() == '{' && body.back() == '}')
    body = body.substr(1, body.size() - 2);
  if (body.size() != CONTENT_ID_TEXT_LENGTH - 2) return false;
  // Digit pairs in text order and the byte each one lands in.
  static const int ORDER[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  ContentId parsed{};
  std::size_t at = 0;
  for (int pair = 0; pair < 16; ++pair) {
    // Dashes are due just before pairs 4, 6, 8 and 10. With 32 digits they make up the 36
    // characters checked above, so reading at + 1 stays inside.
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (body[at] != '-') return false;
      ++at;
    }
    int high = HexDigit(body[at]), low = HexDigit(body[at + 1]);
    if (high < 0 || low < 0) return false;
    // Text starting 12345678 is stored as 78 56 34 12: pair 0 is 0x12 and goes to byte 3.
    parsed.bytes[ORDER[pair]] = static_cast<std::uint8_t>(high * 16 + low);
    at += 2;
  }
  *id = parsed;
  return true;
}

std::u16string ContentIdText(const ContentId& id) {
  const std::uint8_t* b = id.bytes;
  std::u16string text;
  text.reserve(CONTENT_ID_TEXT_LENGTH);
  text.push_back(u'{');
  // The three leading fields are little-endian numbers written most significant first.
  for (int i = 3; i >= 0; --i) AppendHexByte(text, b[i]);
  text.push_back(u'-');
  AppendHexByte(text, b[5]);
  AppendHexByte(text, b[4]);
  text.push_back(u'-');
  AppendHexByte(text, b[7]);
  AppendHexByte(text, b[6]);
  text.push_back(u'-');
  AppendHexByte(text, b[8]);
  AppendHexByte(text, b[9]);
  text.push_back(u'-');
  for (int i = 10; i < 16; ++i) AppendHexByte(text, b[i]);
  text.push_back(u'}');
  return text;
}

}  // namespace orvane
