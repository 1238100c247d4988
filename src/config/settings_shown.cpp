// Explains a settings file through the module's reader: each row read as the start-up
// reads it, and its text as written, to tell a default from a value the module changed.
#include "config/settings_shown.h"

#include "config/settings_file.h"
#include "config/settings_table.h"
#include "os/os.h"
#include "os/utf8.h"

namespace orvane {

namespace {

// No settings file holds this, so it tells a missing key from an empty one.
constexpr char16_t MISSING[] = u"\x01missing";
constexpr std::size_t WRITTEN_CAPACITY = 260;

std::string Narrow(const std::u16string& text) {
  std::string out;
  AppendUtf16AsUtf8(out, text.data(), text.size());
  return out;
}

std::string Trimmed(const std::string& text) {
  const std::size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
  return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

// Decimal digits with an optional sign: what the profile reader takes whole.
bool IsNumber(const std::string& text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The key's text in the file, or MISSING.
std::u16string Written(const std::u16string& file, const SettingRow& row) {
  std::u16string value = MISSING;
  if (file.empty() || Os().ReadProfileString(file, SETTINGS_SECTION, row.key, MISSING, WRITTEN_CAPACITY, &value) != 0)
    return MISSING;
  return value;
}

}  // namespace

SettingsShown ShowSettingsFile(const std::u16string& file) {
  SettingsShown shown;
  Settings& settings = shown.settings;
  SetNoFileValues(settings);
  settings.settingsFile = file;
  for (const SettingRow* row = SettingsBegin(); row != SettingsEnd(); ++row) {
    std::int32_t read = row->fallback;
    bool taken = false;
    if (file.empty() || ReadSetting(*row, file, settings, &read, &taken) != 0) {
      read = row->fallback;
      row->take(settings, read, u"");
    }
    const std::u16string written = Written(file, *row);
    const bool inFile = written != MISSING;
    SettingShown line{Narrow(row->key), row->inForce(settings), inFile && taken, row->meaning, ""};
    if (inFile && !taken && row->missingNote) line.meaning += std::string(" (") + row->missingNote + ")";
    if (row->kind == SettingKind::NUMBER && inFile && taken) {
      const std::string text = Trimmed(Narrow(written));
      if (text != line.value) line.fileText = text;
      if (!IsNumber(text))
        shown.warnings.push_back(line.key + "=" + text +
                                 " in the settings file is not a number; the module takes it as " +
                                 std::to_string(read));
      else if (text != line.value)
        shown.warnings.push_back(line.key + "=" + text + " in the settings file: the module uses " + line.value);
    }
    shown.rows.push_back(std::move(line));
  }
  return shown;
}

}  // namespace orvane
