// What a settings file sets, key by key, for a person: the value in force, where it
// came from and what looks wrong. Read by the module's own reader (settings_file.h);
// the module itself never asks for this, the tool's `where` does.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"

namespace orvane {

struct SettingShown {
  std::string key;
  std::string value;      // as in force
  bool fromFile = false;  // else the default
  std::string meaning;    // one line for people
  std::string fileText;   // as written in the file, when it differs from `value`
};

struct SettingsShown {
  Settings settings;                  // as the start-up reads them
  std::vector<SettingShown> rows;     // in the table's order
  std::vector<std::string> warnings;  // values that do not mean what they seem to
};

// Reads `file` as the start-up does and explains every key. An empty `file` (none
// could be located) shows what a file without any key would give. A shortage while
// reading a key leaves it at its default.
SettingsShown ShowSettingsFile(const std::u16string& file);

}  // namespace orvane
