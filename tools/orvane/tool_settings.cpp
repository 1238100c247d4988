/*
 * Loads the settings once into a ToolSettings and describes each key for display. LoadToolSettings
 * locates the data folder, then handles cf, the integer settings, the log port and desckey in
 * turn, adding a SettingValue with the value in force for each. When no folder is located, s.file
 * stays empty, no key is read and the defaults fill every entry. Integer settings whose file text
 * differs from the value in force also get a warning.
 */
#include "tool_settings.h"

#include <cstdio>

#include "base/strings.h"
#include "cache/block_cache.h"
#include "config/settings_file.h"
#include "local_files.h"
#include "os/os.h"

namespace orvane_tool {

namespace {

// Passed as the default when a key is read as text, so that an absent key can be told from one
// that is present but empty.
constexpr char16_t MISSING[] = u"\x01missing";

std::string Narrow(const std::u16string& text) { return orvane::Utf16ToUtf8(text); }

std::string Trimmed(const std::string& text) {
  const std::size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
  return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

// Decimal digits with an optional sign: what the profile reader takes whole.
bool IsNumber(const std::string& text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Empty text and a lone sign have no digits and fail here.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The value the module works with for a key read as `read`, by the module's own rules:
// the pool's size (cache/block_cache.h) and the small-write limit (config/settings_file.h).
std::string InForce(const std::string& key, std::int32_t read) {
  // Both helpers return bytes, but the settings are shown in larger units: MiB here (67108864
  // gives 64), KiB below (65536 gives 64).
  if (key == "blockcache") return std::to_string(orvane::PoolBytesFor(read) >> 20);
  if (key == "smallsize") return std::to_string(orvane::SmallFileBytes(static_cast<std::uint32_t>(read)) / 1024);
  return std::to_string(read);
}

}  // namespace

std::string KeyFingerprint(const orvane::DescriptionKey& key) {
  std::uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  // The xor comes before the multiplication, which sets FNV-1a apart from FNV-1; the product wraps
  // modulo 2^32.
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
  // Not freed, so the returned reference stays valid for later callers. They get the same values
  // even if the file has changed since.
  static ToolSettings* loaded = nullptr;
  if (loaded) return *loaded;
  loaded = new ToolSettings();
  ToolSettings& s = *loaded;
  // Set first because a settings file without desckey leaves this field untouched below.
  s.descriptionKey = orvane::DEFAULT_DESCRIPTION_KEY;

  orvane::OsLayer& os = orvane::Os();
  std::u16string exe;
  // The + 1 keeps the backslash, which the folder's form requires. A path without one leaves the
  // folder empty.
  if (os.GetExecutablePath(&exe) == 0 && exe.rfind(u'\\') != std::u16string::npos)
    s.executableFolder = exe.substr(0, exe.rfind(u'\\') + 1);
  orvane::KeptAppData located;  // looked up once: the settings are loaded once
  if (orvane::LocateAppData(located, &s.appData) == 0 && s.appData.source != orvane::AppDataSource::Nowhere)
    s.file = s.appData.folder + orvane::SETTINGS_IN_APPDATA;
  std::uint64_t size = 0;
  // The size itself is not used; the call serves to tell whether the file is there.
  s.fileExists = !s.file.empty() && LocalFileSize(LocalPath(s.file), &size);

  // A shortage while reading leaves the key as missing: the tool then shows the default.
  auto text = [&](const char16_t* key) {
    std::u16string value = MISSING;
    if (os.ReadProfileString(s.file, orvane::SETTINGS_SECTION, key, MISSING, 260, &value) != 0) value = MISSING;
    return value;
  };
  auto integer = [&](const char16_t* key, std::int32_t fallback) {
    std::uint32_t value = static_cast<std::uint32_t>(fallback);
    if (os.ReadProfileInt(s.file, orvane::SETTINGS_SECTION, key, fallback, &value) != 0)
      value = static_cast<std::uint32_t>(fallback);
    return static_cast<std::int32_t>(value);
  };
  std::u16string cf = s.file.empty() ? std::u16string(MISSING) : text(u"cf");
  const bool cfSet = cf != MISSING;
  s.descriptionRoot = cfSet ? cf : std::u16string();
  if (s.descriptionRoot.size() > orvane::DESCRIPTION_ROOT_MAX) s.descriptionRoot.resize(orvane::DESCRIPTION_ROOT_MAX);
  // An empty cf in the file has the same effect as none, so fromFile is false for both.
  s.values.push_back({"cf", Narrow(s.descriptionRoot), cfSet && !cf.empty(),
                      "base of description files (empty: the common application-data folder)", ""});
  for (const orvane::IntegerSetting& k : orvane::INTEGER_SETTINGS) {
    // Each key is read twice: as text for what the file says, and as an integer for what the
    // profile reader makes of it. The comparison below needs both.
    const std::u16string written = s.file.empty() ? std::u16string(MISSING) : text(k.key);
    const bool set = written != MISSING;
    const std::int32_t read = s.file.empty() ? k.fallback : integer(k.key, k.fallback);
    const std::string key = Narrow(k.key), inForce = InForce(key, read);
    SettingValue v{key, inForce, set, k.meaning, ""};
    const std::string shown = set ? Trimmed(Narrow(written)) : std::string();
    // A difference in spelling is enough: 007 with 7 in force is kept as fileText and warned
    // about.
    if (set && shown != inForce) v.fileText = shown;
    // For text that is no number the warning gives `read`, the integer before InForce converts it;
    // for a number it gives the converted value. A key gets one warning at most.
    if (set && !IsNumber(shown))
      s.warnings.push_back(key + "=" + shown + " in the settings file is not a number; the module takes it as " +
                           std::to_string(read));
    else if (set && shown != inForce)
      s.warnings.push_back(key + "=" + shown + " in the settings file: the module uses " + inForce);
    s.values.push_back(v);
  }
  {
    const orvane::IntegerSetting& k = orvane::LOG_PORT_SETTING;
    // A result of 0 selects the default port. `set` then separates a value that was refused from a
    // key that is missing, which the meaning text tells the user.
    const std::uint16_t named =
        s.file.empty() ? 0 : orvane::LogPortFromSetting(static_cast<std::uint32_t>(integer(k.key, 0)));
    s.logPort = named != 0 ? named : orvane::DEFAULT_LOG_PORT;
    // Derived after the default has been applied, so that the name belongs to the port in force.
    s.logEventName = orvane::LogServerEventNameFor(s.logPort);
    const bool set = !s.file.empty() && text(k.key) != MISSING;
    s.values.push_back({Narrow(k.key), std::to_string(s.logPort), named != 0,
                        set && named == 0
                            ? std::string(k.meaning) + " (the file's value is no port, so the default is in force)"
                            : std::string(k.meaning),
                        ""});
  }
  std::u16string key = s.file.empty() ? std::u16string(MISSING) : text(u"desckey");
  // There are three outcomes: accepted, missing and refused. Only the last changes the meaning
  // text, and keySet alone cannot tell it from a missing key.
  const bool keySet = key != MISSING && orvane::ParseDescriptionKey(key, &s.descriptionKey);
  s.values.push_back({"desckey", KeyFingerprint(s.descriptionKey), keySet,
                      keySet || key == MISSING ? "RC4 key of enciphered description texts (shown as a fingerprint)"
                                               : "RC4 key of enciphered description texts (the file's value is "
                                                 "not 16 hexadecimal digits, so the default is in force)",
                      ""});
  return s;
}

}  // namespace orvane_tool
