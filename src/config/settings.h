// The values read once by the start-up from the settings file, and read without locks
// afterwards. The process's owner (api/process.h) holds the one set; the layers below
// get it passed in. Run-time state lives with its owner, not here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

constexpr std::uint32_t WRITE_FLAG_UNBUFFERED_SMALL = 1;
constexpr std::uint32_t WRITE_FLAG_UNBUFFERED_BIG = 2;
constexpr std::uint32_t WRITE_FLAG_WRITE_THROUGH = 4;

// Key under which enciphered description texts are read: the desckey setting.
using DescriptionKey = std::array<std::uint8_t, 8>;

// One field per setting; settings_table.h says which key fills which, and how.
struct Settings {
  std::u16string descriptionRoot;  // base of description files; empty = app-data folder
  std::int32_t sparse = 0;
  std::int32_t blockCacheMiB = 0;  // as read
  std::int32_t fileCacheLimit = 0;
  std::uint32_t writeFlags = 0;      // WRITE_FLAG_*
  std::uint32_t smallFileBytes = 0;  // KiB as read (at least 8) * 1024
  std::uint32_t readThrottle = 0;    // percent
  std::uint32_t writeThrottle = 0;   // percent
  std::uint32_t syncFlush = 0;       // non-zero: flushes also sync what they wrote
  std::uint16_t logPort = 0;         // 0: not set, the built-in log address stays
  DescriptionKey descriptionKey{};
  std::u16string settingsFile;  // the file these came from; empty when none was located
};

// The deployment's description key, used when the desckey setting is missing or malformed.
extern const DescriptionKey DEFAULT_DESCRIPTION_KEY;

// Parses exactly 16 hexadecimal digits, first byte first.
bool ParseDescriptionKey(const std::u16string& text, DescriptionKey* key);

// What people are shown of a key: a fingerprint ("#" and 8 hexadecimal digits) that
// tells two keys apart without revealing either.
std::string KeyFingerprint(const DescriptionKey& key);

}  // namespace orvane
