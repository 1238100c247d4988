// What the index records claim present, drawn as one line: the content's length in
// equal cells, each claimed whole, in part, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "description/description_header.h"

namespace orvane_tool {

struct PresenceGlyphs {
  const char* present;  // every byte of the cell claimed
  const char* partly;
  const char* pending;  // no byte claimed
};

// "#", "+", ".": for JSON, and for consoles that may not show the block characters.
extern const PresenceGlyphs ASCII_PRESENCE;
// What info prints: block characters in UTF-8; ASCII on Windows, whose console shows
// the tool's output in its own code page.
const PresenceGlyphs& ConsolePresence();

constexpr std::size_t PRESENCE_CELLS = 64;

// The cells for [0, length): `cells` of them, or one per byte when the content is
// shorter. A cell's bytes are claimed by the records' present stretches clipped to the
// length; under allPending none are. Empty for a length of 0.
std::string PresencePicture(const std::vector<orvane::IndexRecord>& records, bool allPending, std::uint64_t length,
                            const PresenceGlyphs& glyphs, std::size_t cells = PRESENCE_CELLS);

}  // namespace orvane_tool
