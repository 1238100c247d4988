// Handles are table slots, not addresses: bit 31, a 15-bit generation and a 16-bit
// index. Slots never move or go away, so any thread decodes without a lock, and a
// closed or made-up value decodes to nothing instead of crashing.
#pragma once

#include <cstdint>

namespace orvane {

struct OpenHandle;

constexpr std::uint32_t INVALID_HANDLE_VALUE32 = 0xFFFFFFFFu;

// Gives `object` a handle; INVALID_HANDLE_VALUE32 when the table is full or memory ran out.
std::uint32_t RegisterHandle(OpenHandle* object);
// The object of an open handle, or null for 0, 0x80000000, 0xFFFFFFFF and every
// value that is not open.
OpenHandle* DecodeHandle(std::uint32_t handle);
// Ends a handle; its value decodes to nothing from then on.
void UnregisterHandle(std::uint32_t handle);
// Number of open handles (the test-only start-up reset needs none open).
std::uint32_t OpenHandleCount();

}  // namespace orvane
