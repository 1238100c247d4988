/*
 * Fills Settings from the settings file, or with fixed values when there is no file to read.
 * ReadSettingsFile uses two local readers that record a failure and still return a value, so one
 * check can cover several keys. Sizes, port and key are then brought into range or replaced before
 * they are stored.
 */
#include "config/settings_file.h"

#include <algorithm>
#include <cstdint>

#include "os/os.h"

namespace orvane {

namespace {

constexpr std::uint64_t SMALL_SIZE_MAX_KIB = 65536;

}  // namespace

std::uint32_t SmallFileBytes(std::uint32_t kib) {
  std::uint64_t value = std::max<std::uint64_t>(kib, 8);
  // The cap comes before the narrowing: 4194304 KiB would be 2^32 bytes and turn into 0. An input
  // of 3 gives 8192, and 100000 gives 67108864.
  return static_cast<std::uint32_t>(std::min(value, SMALL_SIZE_MAX_KIB) * 1024);
}

const char16_t SETTINGS_SECTION[] = u"NET";

// These are not the defaults of missing keys: the block cache is 0 rather than 128 MiB, the file
// cache 512 rather than 256, and both throttles are 0 rather than 100 percent.
void SetNoFileValues(Settings& settings) {
  settings.descriptionRoot.clear();
  settings.sparse = 0;
  settings.blockCacheMiB = 0;
  settings.fileCacheLimit = 512;
  settings.writeFlags = 5;
  settings.smallFileBytes = 0;
  settings.readThrottle = 0;
  settings.writeThrottle = 0;
  settings.syncFlush = 0;
  settings.logPort = 0;
  settings.settingsFile.clear();
  settings.descriptionKey = DEFAULT_DESCRIPTION_KEY;
}

std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file) {
  OsLayer& os = Os();
  std::uint32_t failure = 0;
  settings.settingsFile = file;
  auto integer = [&](const IntegerSetting& setting) {
    std::uint32_t value = static_cast<std::uint32_t>(setting.fallback);
    // A later success does not clear `failure`, so one failed read still fails the whole call.
    if (std::uint32_t result = os.ReadProfileInt(file, SETTINGS_SECTION, setting.key, setting.fallback, &value))
      failure = result;
    return value;
  };
  auto text = [&](const char16_t* key, std::size_t capacity) {
    std::u16string value;
    if (std::uint32_t result = os.ReadProfileString(file, SETTINGS_SECTION, key, u"", capacity, &value))
      failure = result;
    return value;
  };
  settings.descriptionRoot = text(u"cf", DESCRIPTION_ROOT_MAX + 1);
  if (settings.descriptionRoot.size() > DESCRIPTION_ROOT_MAX) settings.descriptionRoot.resize(DESCRIPTION_ROOT_MAX);
  settings.sparse = static_cast<std::int32_t>(integer(SPARSE_SETTING));
  settings.blockCacheMiB = static_cast<std::int32_t>(integer(BLOCK_CACHE_SETTING));
  // On this early return the fields below keep whatever they held before.
  if (failure != 0) return failure;
  settings.fileCacheLimit = static_cast<std::int32_t>(integer(FILE_CACHE_SETTING));
  settings.writeFlags = integer(WRITE_FLAGS_SETTING);
  settings.smallFileBytes = SmallFileBytes(integer(SMALL_SIZE_SETTING));
  settings.readThrottle = integer(READ_TIME_SETTING);
  settings.writeThrottle = integer(WRITE_TIME_SETTING);
  settings.syncFlush = integer(SYNC_FLUSH_SETTING);
  std::uint32_t port = 0;
  // Asked with 0 instead of the setting's own fallback, so that a missing key stays
  // distinguishable from a configured 61166.
  if (std::uint32_t result = os.ReadProfileInt(file, SETTINGS_SECTION, LOG_PORT_SETTING.key, 0, &port))
    failure = result;
  settings.logPort = LogPortFromSetting(port);
  std::u16string key = text(u"desckey", 64);
  // A malformed key is replaced without counting as a failure.
  if (!ParseDescriptionKey(key, &settings.descriptionKey)) settings.descriptionKey = DEFAULT_DESCRIPTION_KEY;
  return failure;
}

}  // namespace orvane
