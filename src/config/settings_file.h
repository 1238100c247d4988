// Reading the settings file: section "NET" of appdata\conf\vorn.ini beside the host
// executable, with the defaults of missing keys.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"

namespace orvane {

// The settings file, relative to the host executable's folder.
extern const char16_t SETTINGS_FILE[];

// The values for a process whose settings file cannot even be located.
void SetNoFileValues(Settings& settings);

// Reads every setting from `file` (keys it lacks take their defaults). 0, or
// NOT_ENOUGH_MEMORY: a value that could not be read must not pass for the default, so
// nothing read is then final. The pool is not set up here: its owner takes
// `blockCacheMiB` afterwards.
std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file);

}  // namespace orvane
