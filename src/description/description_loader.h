// Reads one content's description file: its header image and its plain XML text.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "description/content_id.h"
#include "description/open_fault.h"

namespace orvane {

constexpr std::uint32_t DESCRIPTION_UNAVAILABLE = 0xFFFFFFFFu;
// Longest text accepted; anything longer is refused before memory is taken for it.
constexpr std::uint32_t MAX_DESCRIPTION_TEXT = 0x40000000u;
// Largest single read of the description file.
constexpr std::uint32_t DESCRIPTION_READ_CHUNK = 0x20000u;

// Result 0: `headerImage` holds the header and its N index records (32 * (N + 1)
// bytes, as stored) and `text` the plain XML text (its size is the header's text
// length; c_str() ends it with a NUL), which starts with '<'.
// DESCRIPTION_UNAVAILABLE: no such file, it cannot be opened, it is shorter than its
// header says, it shrank while being read, or its text is over 1 GiB.
// 11 (bad format): the text starts with '<' neither as stored nor deciphered.
// Another value: the Win32 code of a failed read (8 when memory ran out).
// The strings are only meaningful with result 0. With another result, `why` (when
// given) names the file and the reason.
// The file is found under the cf setting and deciphered under the desckey one.
std::uint32_t LoadDescription(const Settings& settings, const ContentId& id, std::string* headerImage,
                              std::string* text, OpenFault* why = nullptr);

// A stored text made plain: kept when it starts with '<', else deciphered in place under
// `key`. False when it starts with '<' neither way. `deciphered`, when given, tells
// whether the key was applied.
bool MakeTextPlain(std::string* text, const DescriptionKey& key, bool* deciphered = nullptr);

}  // namespace orvane
