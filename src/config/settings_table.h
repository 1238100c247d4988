// Every setting in one table: its key, its defaults with and without a settings file,
// what a value read becomes, what it means, and the code that stores it in `Settings`.
// The settings reader (settings_file.h) and what the tool shows (settings_shown.h) both
// walk it; README.md's table of settings is held against it by a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"

namespace orvane {

enum class SettingKind : std::uint8_t {
  NUMBER,  // read as the Win32 profile functions read integers
  TEXT,    // read as a string of at most `capacity` units
};

struct SettingRow {
  const char16_t* key;
  SettingKind kind;
  std::int32_t fallback;  // NUMBER: what the profile reader gives where the file lacks the key
  std::size_t capacity;   // TEXT: the longest value read, in UTF-16 units with the terminator

  // For people: the README's table has these columns, word for word.
  const char* withFile;     // the value in force where the file lacks the key
  const char* withoutFile;  // the value in force when no settings file can be located
  const char* range;        // what a value read becomes
  const char* meaning;      // one line, as `orvane where` shows it
  // Why a value in the file can count as missing; null when every value is taken.
  const char* missingNote;

  // Stores a value read from the file (`number` for NUMBER, `text` for TEXT rows);
  // false when it counts as missing, and the default is then in force.
  bool (*take)(Settings& settings, std::int32_t number, const std::u16string& text);
  // Stores the value for a process whose settings file cannot be located.
  void (*takeWithoutFile)(Settings& settings);
  // The value in force, as people read it (the columns above use the same form).
  std::string (*inForce)(const Settings& settings);
};

// In the order the file is read.
extern const SettingRow SETTINGS_TABLE[];
extern const std::size_t SETTINGS_TABLE_SIZE;

inline const SettingRow* SettingsBegin() { return SETTINGS_TABLE; }
inline const SettingRow* SettingsEnd() { return SETTINGS_TABLE + SETTINGS_TABLE_SIZE; }

// The filecache value without a settings file; also what a handle made before the
// start-up completed keeps open.
constexpr std::int32_t FILE_CACHE_WITHOUT_FILE = 512;

// The write-back pool's size for the blockcache setting as read (MiB, taken as
// unsigned, so a negative one asks for the most): rounded up to whole 64 MiB chunks, at
// most 256 MiB. The pool (cache/block_cache.h) checks that its chunks agree.
constexpr std::size_t POOL_STEP_BYTES = std::size_t(64) << 20;
constexpr std::size_t POOL_MOST_BYTES = std::size_t(256) << 20;
std::size_t PoolBytesFor(std::int32_t blockCacheMiB);

// The bytes up to which a piece is written whole, for the smallsize setting as read
// (KiB): at least 8 KiB, at most 65536 KiB.
std::uint32_t SmallFileBytes(std::uint32_t kib);

}  // namespace orvane
