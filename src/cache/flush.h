// Writing out a handle's buffered ranges. All with the handle's lock held.
#pragma once

#include <cstdint>

namespace orvane {

struct OpenHandle;

// Writes out every buffered range and waits for the handle's writes: 0 when every
// byte went out, else the first failure's code.
std::uint32_t FlushAll(OpenHandle& handle);
// Writes out the one range holding the byte at `end - 1`, then waits as FlushAll does.
std::uint32_t FlushRange(OpenHandle& handle, std::uint64_t end);
// The last attempt before a close: what still fails goes to the error log.
void FlushForClose(OpenHandle& handle);

}  // namespace orvane
