// Writing through the handle's buffered ranges to its write-out routine.
#pragma once

#include <cstdint>

namespace orvane {

struct OpenHandle;

// The write behind OV_WriteFile, with the handle's lock held. Advances the position
// and `*done` by the bytes taken.
std::uint32_t WriteContent(OpenHandle& handle, const void* buffer, std::uint32_t count, std::uint32_t* done);

}  // namespace orvane
