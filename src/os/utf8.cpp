// UTF-8 to UTF-16 and back, with bytes that form no character dropped or replaced as
// the caller asks.
#include "os/utf8.h"

#include <cstdint>

namespace orvane {

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8CodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Bytes [from, to) that form no character.
void AppendInvalid(std::u16string& out, const unsigned char* s, std::size_t from, std::size_t to, Utf8Invalid invalid) {
  if (invalid == Utf8Invalid::REPLACE) {
    out.push_back(REPLACEMENT);
    return;
  }
  for (std::size_t i = from; i < to; ++i) out.push_back(static_cast<char16_t>(s[i]));
}

}  // namespace

void AppendUtf8AsUtf16(std::u16string& out, const char* text, std::size_t length, Utf8Invalid invalid) {
  if (text == nullptr || length == 0) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // Only a fresh string is sized up front: reserving exact sizes on repeated small
  // appends would defeat the string's geometric growth.
  if (out.empty()) out.reserve(length);
  // The ASCII run at the start, often the whole text, is widened in one step.
  std::size_t i = 0;
  while (i < length && s[i] < 0x80) ++i;
  if (i != 0) {
    const std::size_t at = out.size();
    out.resize(at + i);
    for (std::size_t k = 0; k < i; ++k) out[at + k] = static_cast<char16_t>(s[k]);
  }
  while (i < length) {
    const unsigned lead = s[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
    // The allowed range of the second byte rules out overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4); later bytes are 80..BF.
    std::size_t trail;
    unsigned low = 0x80, high = 0xBF;
    std::uint32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      AppendInvalid(out, s, i, i + 1, invalid);  // stray continuation byte, C0, C1 or F5..FF
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t taken = 0;
    while (taken < trail && j < length && s[j] >= low && s[j] <= high) {
      cp = (cp << 6) | (s[j] & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++taken;
      ++j;
    }
    if (taken < trail) {
      AppendInvalid(out, s, i, j, invalid);
    } else {
      AppendCodePoint(out, cp);
    }
    i = j;
  }
}

void AppendUtf16AsUtf8(std::string& out, const char16_t* text, std::size_t length) {
  if (text == nullptr) return;
  if (out.empty()) out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8CodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8CodePoint(out, REPLACEMENT);
    } else {
      AppendUtf8CodePoint(out, unit);
    }
  }
}

}  // namespace orvane
