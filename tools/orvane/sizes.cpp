/*
 * Turns typed sizes into byte counts, and counts, rates and times into short text. ParseSizeList
 * cuts its text at commas, takes off a repeat count and hands the rest to ParseSize, so both
 * accept the same units.
 */
#include "sizes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvane_tool {

bool ParseSize(const std::string& text, std::uint64_t* value) {
  // strtoull would skip blanks and accept a sign, turning -1 into a huge value, so the first
  // character must be a digit.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  // In hexadecimal a B is a digit and not a unit: 0x10B is 267 bytes.
  const unsigned long long number =
      std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10);
  if (errno != 0) return false;
  std::string unit(end);
  if (unit.size() >= 2 && (unit.substr(unit.size() - 2) == "iB" || unit.substr(unit.size() - 2) == "ib"))
    unit.resize(unit.size() - 2);
  else if (unit.size() == 2 && (unit[1] == 'B' || unit[1] == 'b'))
    unit.resize(1);
  else if (unit == "B" || unit == "b")
    unit.clear();
  unsigned shift = 0;
  if (unit.empty())
    shift = 0;
  else if (unit == "K" || unit == "k")
    shift = 10;
  else if (unit == "M" || unit == "m")
    shift = 20;
  else if (unit == "G" || unit == "g")
    shift = 30;
  else if (unit == "T" || unit == "t")
    shift = 40;
  else
    return false;
  const std::uint64_t limit = std::uint64_t(1) << 63;
  // Comparing before the shift keeps it from overflowing: with K the largest number allowed is
  // 2^63 >> 10 = 2^53.
  if (number > (limit >> shift)) return false;
  *value = std::uint64_t(number) << shift;
  return true;
}

bool ParseSizeList(const std::string& text, std::vector<std::uint64_t>* sizes) {
  // After a failure the list still holds the sizes of the items before the bad one.
  sizes->clear();
  std::size_t from = 0;
  // The <= lets an empty last piece through to ParseSize, which refuses it, so an empty text and a
  // trailing comma both fail.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(from, comma - from);
    std::uint64_t count = 1;
    const std::size_t star = item.find('*');
    if (star != std::string::npos) {
      char* end = nullptr;
      count = std::strtoull(item.c_str() + star + 1, &end, 10);
      if (*end != 0 || count == 0 || count > 10000000) return false;
      item.resize(star);
    }
    std::uint64_t size = 0;
    if (!ParseSize(item, &size) || size == 0) return false;
    sizes->insert(sizes->end(), static_cast<std::size_t>(count), size);  // at most 10000000
    from = comma + 1;
  }
  return !sizes->empty();
}

std::string FormatBytes(std::uint64_t bytes) {
  static const char* UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1536 is divided once and gives 1.5 KiB. Stopping at unit 4 keeps the index within UNITS, so
  // larger counts stay in TiB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
  return text;
}

std::string FormatRate(std::uint64_t bytes, double seconds) {
  char text[32];
  if (seconds <= 0) return "- MB/s";
  std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
  return text;
}

std::string FormatDuration(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounding comes before the split, so 59.6 gives 1:00 and not 0:60; 3723 gives 1:02:03.
  auto total = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  return text;
}

}  // namespace orvane_tool
