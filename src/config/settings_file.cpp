// The module's one reader of settings: the table's rows, through the OS layer's
// profile functions.
#include "config/settings_file.h"

#include "os/os.h"

namespace orvane {

const char16_t SETTINGS_SECTION[] = u"NET";

void SetNoFileValues(Settings& settings) {
  for (const SettingRow* row = SettingsBegin(); row != SettingsEnd(); ++row) row->takeWithoutFile(settings);
  settings.settingsFile.clear();
}

std::uint32_t ReadSetting(const SettingRow& row, const std::u16string& file, Settings& settings, std::int32_t* read,
                          bool* taken) {
  OsLayer& os = Os();
  std::uint32_t number = static_cast<std::uint32_t>(row.fallback);
  std::u16string text;
  const std::uint32_t result = row.kind == SettingKind::NUMBER
                                   ? os.ReadProfileInt(file, SETTINGS_SECTION, row.key, row.fallback, &number)
                                   : os.ReadProfileString(file, SETTINGS_SECTION, row.key, u"", row.capacity, &text);
  if (result != 0) return result;
  *read = static_cast<std::int32_t>(number);
  *taken = row.take(settings, *read, text);
  return 0;
}

std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file) {
  settings.settingsFile = file;
  for (const SettingRow* row = SettingsBegin(); row != SettingsEnd(); ++row) {
    std::int32_t read = 0;
    bool taken = false;
    if (std::uint32_t result = ReadSetting(*row, file, settings, &read, &taken)) return result;
  }
  return 0;
}

}  // namespace orvane
