// Reading the settings file: section "NET" of appdata\conf\vorn.ini beside the host
// executable, with the defaults of missing keys.
#pragma once

#include <string>

#include "config/settings.h"

namespace orvane {

// The settings file, relative to the host executable's folder.
extern const char16_t SETTINGS_FILE[];

// The values for a process whose settings file cannot even be located.
void SetNoFileValues(Settings& settings);

// Reads every setting from `file` (keys it lacks take their defaults). The pool is not
// set up here: its owner takes `blockCacheMiB` afterwards.
void ReadSettingsFile(Settings& settings, const std::u16string& file);

}  // namespace orvane
