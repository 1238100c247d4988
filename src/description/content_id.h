// The 16-byte name of one stored content, laid out as a GUID, and its text form.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Bytes exactly as the host passes them: a little-endian 32-bit value, two
// little-endian 16-bit values, then eight single bytes.
struct ContentId {
  std::uint8_t bytes[16];
};

inline bool operator==(const ContentId& a, const ContentId& b) {
  for (int i = 0; i < 16; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}
inline bool operator!=(const ContentId& a, const ContentId& b) { return !(a == b); }

constexpr std::size_t CONTENT_ID_TEXT_LENGTH = 38;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits at full width.
std::u16string ContentIdText(const ContentId& id);

// The reverse, for tools: the text form in either case, with or without the braces.
// False for anything else.
bool ParseContentIdText(const std::string& text, ContentId* id);

}  // namespace orvane
