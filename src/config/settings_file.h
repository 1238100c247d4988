// Reading the settings file: section "NET" of conf\vorn.ini in the host's data folder
// (app_data.h), key by key as the table of settings (settings_table.h) says.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "config/settings_table.h"

namespace orvane {

// The section of the settings file (conf\vorn.ini in the host's data folder, app_data.h).
extern const char16_t SETTINGS_SECTION[];

// The values for a process whose settings file cannot even be located.
void SetNoFileValues(Settings& settings);

// Reads one key from `file` into `settings` (a key the file lacks takes its default).
// *read: for a NUMBER row the number as read, before any rule; *taken: false when the
// value counts as missing. 0, or NOT_ENOUGH_MEMORY: then nothing is stored.
std::uint32_t ReadSetting(const SettingRow& row, const std::u16string& file, Settings& settings, std::int32_t* read,
                          bool* taken);

// Reads every setting from `file` in the table's order. 0, or NOT_ENOUGH_MEMORY: a
// value that could not be read must not pass for the default, so nothing read is then
// final. The pool is not set up here: its owner takes `blockCacheMiB` afterwards.
std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file);

}  // namespace orvane
