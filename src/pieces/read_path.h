// Reading a content from its piece files or its one-file form.
#pragma once

#include <cstdint>

namespace orvane {

struct OpenHandle;

// Reads up to `count` bytes at the handle's position, advancing it and `*done`.
// 0 when the read ended normally (also at or beyond the end), else a Win32 code.
std::uint32_t ReadContent(OpenHandle& handle, void* buffer, std::uint32_t count, std::uint32_t* done);

}  // namespace orvane
