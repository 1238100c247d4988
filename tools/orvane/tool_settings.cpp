// The tool's view of the settings: where its data folder is, and what the module's own
// reader makes of the settings file there.
#include "tool_settings.h"

#include "config/log_port.h"
#include "local_files.h"
#include "os/os.h"

namespace orvane_tool {

std::string AppDataReason(const orvane::AppDataFolder& appData) {
  switch (appData.source) {
    case orvane::AppDataSource::Environment: return "named by the environment variable ORVANE_APPDATA";
    case orvane::AppDataSource::Executable: return "beside the executable, as ORVANE_APPDATA is not set";
    default: return "none: ORVANE_APPDATA is not set and the executable's folder is unknown";
  }
}

const ToolSettings& LoadToolSettings() {
  static ToolSettings* loaded = nullptr;
  if (loaded) return *loaded;
  loaded = new ToolSettings();
  ToolSettings& s = *loaded;

  std::u16string exe;
  if (orvane::Os().GetExecutablePath(&exe) == 0 && exe.rfind(u'\\') != std::u16string::npos)
    s.executableFolder = exe.substr(0, exe.rfind(u'\\') + 1);
  orvane::KeptAppData located;  // looked up once: the settings are loaded once
  if (orvane::LocateAppData(located, &s.appData) == 0 && s.appData.source != orvane::AppDataSource::Nowhere)
    s.file = s.appData.folder + orvane::SETTINGS_IN_APPDATA;
  std::uint64_t size = 0;
  s.fileExists = !s.file.empty() && LocalFileSize(LocalPath(s.file), &size);

  orvane::SettingsShown shown = orvane::ShowSettingsFile(s.file);
  s.values = std::move(shown.rows);
  s.warnings = std::move(shown.warnings);
  s.descriptionRoot = shown.settings.descriptionRoot;
  s.descriptionKey = shown.settings.descriptionKey;
  s.logPort = shown.settings.logPort != 0 ? shown.settings.logPort : orvane::DEFAULT_LOG_PORT;
  s.logEventName = orvane::LogServerEventNameFor(s.logPort);
  return s;
}

}  // namespace orvane_tool
