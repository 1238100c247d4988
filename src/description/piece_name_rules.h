// Which names from a description may become part of a path. A name that fails here
// could reach outside the content's folders, or name a device, on one of the targets,
// so it is refused on both alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// One folder level or file name, as final UTF-16 text (decoded and unescaped). Not
// usable: empty, "." or "..", holding '/', '\', ':' or a control character, ending in a
// dot or a space, or a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9,
// also with the superscript digits 1-3) in the part before the first dot, any case,
// trailing dots and spaces of that part ignored.
bool IsUsablePathComponent(const char16_t* name, std::size_t length);
inline bool IsUsablePathComponent(std::u16string_view name) { return IsUsablePathComponent(name.data(), name.size()); }

// The same test on a name as the description holds it (UTF-8 with entities), for the
// usual name of ASCII bytes without an entity, whose UTF-16 text is the same units:
// USABLE or UNUSABLE as IsUsablePathComponent would find, or NOT_PLAIN when the name
// holds a byte of 0x80 or more or a '&' and must be decoded and tested as UTF-16.
// Writes the name's UTF-16 units to `units` (room for `length`) on the way; they are
// the name only when the answer is USABLE.
enum class PlainName { USABLE, UNUSABLE, NOT_PLAIN };
PlainName CheckPlainName(const char* name, std::size_t length, char16_t* units);

// The h or p folder of a content: not empty and without NUL or control characters.
bool IsUsableContentFolder(const std::u16string& folder);

}  // namespace orvane
