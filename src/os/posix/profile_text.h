// Settings text read by the rules of GetPrivateProfileStringW and GetPrivateProfileIntW.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::posix {

// The text of a settings file: UTF-16 after a UTF-16 byte-order mark, else UTF-8
// (a UTF-8 mark skipped, stray bytes taken as Latin-1).
std::u16string DecodeProfileText(const std::string& bytes);

// The value of `key` in `section`, as the profile call would give it. Lines end at CR
// or LF. "[name]" opens a section (the name runs to the line's last ']'); lines before
// the first one belong to the section "". Section and key names are trimmed and
// compared without regard to ASCII case; only the first section of a name counts,
// and in it the first line of the key. The value is the text after the first '=',
// trimmed, without one pair of enclosing quotes. Lines without '=' say nothing.
bool FindProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                      std::u16string* value);

// The integer of a profile value as GetPrivateProfileIntW reads it: blanks, a sign, a
// base prefix 0x, 0o or 0b (lower case), digits up to the first that is not one,
// wrapping at 32 bits.
std::uint32_t ParseProfileInt(const std::u16string& value);

// `text` without trailing blanks, as the call gives back its fallback.
std::u16string TrimTrailingBlanks(const std::u16string& text);

}  // namespace orvane::posix
