// Byte counts as people type and read them: 64M, 1.5 GiB, 85.3 MB/s.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_tool {

// "4096", "64K", "1M", "2G", "0x1000" (K, M, G are powers of 1024; a trailing "iB" or
// "B" is allowed). False for anything else or a value over 2^63.
bool ParseSize(const std::string& text, std::uint64_t* value);

// A comma-separated list of sizes, each optionally "*count": "64K*32,1M*14,16M".
bool ParseSizeList(const std::string& text, std::vector<std::uint64_t>* sizes);

// "64.0 MiB (67108864 bytes)" style, short: "64.0 MiB".
std::string FormatBytes(std::uint64_t bytes);

// Decimal megabytes per second, as throughput is usually quoted: "85.3 MB/s".
std::string FormatRate(std::uint64_t bytes, double seconds);

// Seconds as "0:07" or "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace orvane_tool
