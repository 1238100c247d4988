// The work behind the twelve exports, callable in-process (tests, the tool).
// Results as the exports document them in include/orvane.h.
#pragma once

#include <cstdint>

namespace orvane {

std::uint32_t ApiOpen(const void* contentId, std::uint32_t flags, void* image);
void ApiClose(std::uint32_t handle);
std::uint64_t ApiGetLength(std::uint32_t handle);
std::uint32_t ApiSetPointer(std::uint32_t handle, std::uint32_t low, std::int32_t high);
std::uint32_t ApiRead(std::uint32_t handle, void* buffer, std::uint32_t count, std::uint32_t* done);
std::uint32_t ApiWrite(std::uint32_t handle, const void* buffer, std::uint32_t count, std::uint32_t* done);
std::uint32_t ApiDelete(const void* contentId);
std::uint32_t ApiFlush(std::uint32_t handle);
std::uint32_t ApiFlushRange(std::uint32_t handle, std::uint64_t end);

}  // namespace orvane
