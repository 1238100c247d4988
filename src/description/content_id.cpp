#include "description/content_id.h"

namespace orvane {

namespace {

void AppendHexByte(std::u16string& text, std::uint8_t byte) {
  static const char16_t DIGITS[] = u"0123456789ABCDEF";
  text.push_back(DIGITS[byte >> 4]);
  text.push_back(DIGITS[byte & 0xF]);
}

}  // namespace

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
