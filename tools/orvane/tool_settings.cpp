#include "tool_settings.h"

#include <cstdio>

#include "base/strings.h"
#include "config/settings_file.h"
#include "local_files.h"
#include "os/os.h"

namespace orvane_tool {

namespace {

constexpr char16_t MISSING[] = u"\x01missing";

std::string Narrow(const std::u16string& text) { return orvane::Utf16ToUtf8(text); }

}  // namespace

std::string KeyFingerprint(const orvane::DescriptionKey& key) {
  std::uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  for (std::uint8_t byte : key) hash = (hash ^ byte) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(hash));
  return text;
}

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
  s.descriptionKey = orvane::DEFAULT_DESCRIPTION_KEY;

  orvane::OsLayer& os = orvane::Os();
  if (orvane::LocateAppData(&s.appData) == 0 && s.appData.source != orvane::AppDataSource::Nowhere)
    s.file = s.appData.folder + orvane::SETTINGS_IN_APPDATA;
  std::uint64_t size = 0;
  s.fileExists = !s.file.empty() && LocalFileSize(LocalPath(s.file), &size);

  // A shortage while reading leaves the key as missing: the tool then shows the default.
  auto text = [&](const char16_t* key) {
    std::u16string value = MISSING;
    if (os.ReadProfileString(s.file, orvane::SETTINGS_SECTION, key, MISSING, 260, &value) != 0) value = MISSING;
    return value;
  };
  auto integer = [&](const char16_t* key, std::int32_t fallback) {
    std::uint32_t value = static_cast<std::uint32_t>(fallback);
    if (os.ReadProfileInt(s.file, orvane::SETTINGS_SECTION, key, fallback, &value) != 0) value = static_cast<std::uint32_t>(fallback);
    return static_cast<std::int32_t>(value);
  };
  std::u16string cf = s.file.empty() ? std::u16string(MISSING) : text(u"cf");
  const bool cfSet = cf != MISSING;
  s.descriptionRoot = cfSet ? cf : std::u16string();
  if (s.descriptionRoot.size() > orvane::DESCRIPTION_ROOT_MAX) s.descriptionRoot.resize(orvane::DESCRIPTION_ROOT_MAX);
  s.values.push_back({"cf", Narrow(s.descriptionRoot), cfSet && !cf.empty(),
                      "base of description files (empty: the common application-data folder)"});
  for (const orvane::IntegerSetting& k : orvane::INTEGER_SETTINGS) {
    const bool set = !s.file.empty() && text(k.key) != MISSING;
    const std::int32_t value =
        s.file.empty() ? k.fallback : integer(k.key, k.fallback);
    s.values.push_back({Narrow(k.key), std::to_string(value), set, k.meaning});
  }
  {
    const orvane::IntegerSetting& k = orvane::LOG_PORT_SETTING;
    const std::uint16_t named = s.file.empty() ? 0 : orvane::LogPortFromSetting(static_cast<std::uint32_t>(integer(k.key, 0)));
    s.logPort = named != 0 ? named : orvane::DEFAULT_LOG_PORT;
    s.logEventName = orvane::LogServerEventNameFor(s.logPort);
    const bool set = !s.file.empty() && text(k.key) != MISSING;
    s.values.push_back({Narrow(k.key), std::to_string(s.logPort), named != 0,
                        set && named == 0 ? std::string(k.meaning) + " (the file's value is no port, so the default is in force)"
                                          : std::string(k.meaning)});
  }
  std::u16string key = s.file.empty() ? std::u16string(MISSING) : text(u"desckey");
  const bool keySet = key != MISSING && orvane::ParseDescriptionKey(key, &s.descriptionKey);
  s.values.push_back({"desckey", KeyFingerprint(s.descriptionKey), keySet,
                      keySet || key == MISSING ? "RC4 key of enciphered description texts (shown as a fingerprint)"
                                               : "RC4 key of enciphered description texts (the file's value is "
                                                 "not 16 hexadecimal digits, so the default is in force)"});

  orvane::Settings& own = orvane::TheSettings();
  own.descriptionRoot = s.descriptionRoot;
  own.descriptionKey = s.descriptionKey;
  return s;
}

}  // namespace orvane_tool
