// The settings the module reads when this tool is its host: the file in the tool's data
// folder (beside its executable, or where ORVANE_APPDATA says), each key with the value
// in force and where it came from, as the module's reader explains them
// (config/settings_shown.h). They also point the tool's own description code (paths,
// key) where the module looks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/app_data.h"
#include "config/settings.h"
#include "config/settings_shown.h"

namespace orvane_tool {

using SettingValue = orvane::SettingShown;
using orvane::KeyFingerprint;

struct ToolSettings {
  orvane::AppDataFolder appData;  // where the settings file and the error log are, and why
  std::u16string file;            // module form; empty when no data folder can be located
  bool fileExists = false;
  std::vector<SettingValue> values;
  orvane::DescriptionKey descriptionKey{};
  std::u16string descriptionRoot;     // the cf setting, possibly empty
  std::u16string executableFolder;    // module form, with a trailing backslash; empty when unknown
  std::vector<std::string> warnings;  // values that do not mean what they seem to
  std::uint16_t logPort = 0;          // the log server's port in force (logport, or the built-in one)
  std::u16string logEventName;        // and the name it announces itself with
};

// Reads the settings once, through the module's own reader.
const ToolSettings& LoadToolSettings();

// Why the data folder in force is the one it is, for people.
std::string AppDataReason(const orvane::AppDataFolder& appData);

}  // namespace orvane_tool
