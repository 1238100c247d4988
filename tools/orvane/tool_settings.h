// The settings the module reads when this tool is its host: the file beside the tool's
// executable, each key with the value in force and where it came from. Reading them
// also points the tool's own description code (paths, key) where the module looks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

namespace orvane_tool {

struct SettingValue {
  std::string key;
  std::string value;      // as in force
  bool fromFile = false;  // else the default
  std::string meaning;    // one line for people
  std::string fileText;   // as written in the file, when it differs from `value`
};

struct ToolSettings {
  std::u16string file;          // module form; empty when the executable cannot be located
  bool fileExists = false;
  std::vector<SettingValue> values;
  orvane::DescriptionKey descriptionKey{};
  std::u16string descriptionRoot;  // the cf setting, possibly empty
  std::u16string executableFolder; // module form, with a trailing backslash; empty when unknown
  std::vector<std::string> warnings;  // values that do not mean what they seem to
};

// Reads the settings as the module's start-up does and installs the description root
// and key in the tool's own settings, so that description paths and deciphering match.
const ToolSettings& LoadToolSettings();

// What the tool shows of a key: a fingerprint ("#" and 8 hexadecimal digits) that tells
// two keys apart without revealing either.
std::string KeyFingerprint(const orvane::DescriptionKey& key);

// The settings file's place for a host executable in `folder` (module form).
std::u16string SettingsFileFor(const std::u16string& folder);

}  // namespace orvane_tool
