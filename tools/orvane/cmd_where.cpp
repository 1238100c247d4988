// orvane where: the settings file the module reads, every setting with its source, the
// description root, and for an id where its description is.
#include <CLI.hpp>

#include <memory>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "description/description_path.h"
#include "local_files.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

struct WhereOptions {
  std::string id;
  bool json = false;
};

// Goes through DescriptionPath without an id, so the root shown comes from the same function that
// DescriptionFileOf uses for a real description.
std::string DescriptionRootText(const ToolSettings& settings) {
  std::u16string folder = orvane::DescriptionPath(settings.descriptionRoot, u"");
  return LocalPath(folder);
}

// The nearest folder of `path` (itself or above) that exists, and whether this user may
// create files in it.
bool WritableUpTo(const std::string& path) {
  std::filesystem::path folder = std::filesystem::u8path(path);
  std::error_code ec;
  // Climbs until a folder exists, since missing ones would have to be created inside it. With only
  // /var/lib present, /var/lib/a/b ends at /var/lib. The error_code overload keeps exists from
  // throwing.
  while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    // A file system root is its own parent, so without this stop the loop would never end when the
    // root itself does not exist, such as an absent drive.
    if (folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
#ifdef _WIN32
  return _waccess(folder.c_str(), 2) == 0;
#else
  return access(folder.c_str(), W_OK) == 0;
#endif
}

int RunWhere(const WhereOptions& options) {
  const ToolSettings& settings = LoadToolSettings();
  orvane::ContentId id{};
  if (!options.id.empty() && !orvane::ParseContentIdText(options.id, &id))
    return FailUsage("\"" + options.id + "\" is not a content id (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
  const std::string file = LocalPath(settings.file);
  const std::string root = DescriptionRootText(settings);
  std::vector<std::string> warnings = settings.warnings;
  if (settings.descriptionRoot.empty() && !WritableUpTo(root))
    warnings.push_back("no cf setting, so descriptions go under the system's common application-data folder " + root +
                       ", which this user cannot write; set cf in " + file);
  const std::string errorLog = settings.appData.folder.empty()
                                   ? std::string()
                                   : LocalPath(settings.appData.folder + orvane::ERROR_LOG_IN_APPDATA);
  std::error_code ignored;
  const bool errorLogFolder =
      !errorLog.empty() && std::filesystem::is_directory(std::filesystem::u8path(errorLog).parent_path(), ignored);
  std::string description;
  std::uint64_t size = 0;
  bool present = false;
  if (!options.id.empty()) {
    description = DescriptionFileOf(id);
    present = LocalFileSize(description, &size);
  }
  if (options.json) {
    nlohmann::ordered_json out;
    out["dataFolder"] = LocalPath(settings.appData.folder);
    out["dataFolderFrom"] = settings.appData.source == orvane::AppDataSource::Environment  ? "ORVANE_APPDATA"
                            : settings.appData.source == orvane::AppDataSource::Executable ? "executable"
                                                                                           : "none";
    out["settingsFile"] = file;
    out["errorLog"] = errorLog;
    out["settingsFileExists"] = settings.fileExists;
    for (const auto& v : settings.values) {
      out["settings"][v.key] = {{"value", v.value}, {"source", v.fromFile ? "file" : "default"}};
      if (!v.fileText.empty()) out["settings"][v.key]["fileText"] = v.fileText;
    }
    out["descriptionFolder"] = root;
    out["descriptionFolderFrom"] = settings.descriptionRoot.empty() ? "common application-data folder" : "cf";
    out["logServer"] = {{"port", settings.logPort}, {"name", orvane::Utf16ToUtf8(settings.logEventName)}};
    if (!options.id.empty()) {
      out["id"] = IdText(id);
      out["description"] = description;
      out["descriptionExists"] = present;
    }
    out["warnings"] = warnings;
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
  }
  std::printf("data folder       %s (%s)\n", LocalPath(settings.appData.folder).c_str(),
              AppDataReason(settings.appData).c_str());
  std::printf("settings file     %s (%s)\n", file.c_str(),
              settings.fileExists ? "exists" : "missing: every setting takes its default");
  // A value the module changes is shown as in force, with the file's text beside it.
  auto shown = [](const SettingValue& v) {
    if (v.value.empty()) return std::string("(empty)");
    return v.fileText.empty() ? v.value : v.value + " (file: " + v.fileText + ")";
  };
  if (!errorLog.empty())
    std::printf("error log         %s (%s)\n", errorLog.c_str(),
                errorLogFolder ? "its folder exists" : "its folder is missing: nothing is written");
  int width = 16;
  for (const auto& v : settings.values) width = std::max(width, static_cast<int>(shown(v).size()));
  for (const auto& v : settings.values)
    std::printf("  %-11s %-*s  %-8s %s\n", v.key.c_str(), width, shown(v).c_str(), v.fromFile ? "file" : "default",
                v.meaning.c_str());
  std::printf("description root  %s (%s)\n", root.c_str(),
              settings.descriptionRoot.empty() ? "no cf setting: the common application-data folder" : "from cf");
  std::printf("log server        127.0.0.1:%u, announced as %s\n", settings.logPort,
              orvane::Utf16ToUtf8(settings.logEventName).c_str());
  for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
  if (!options.id.empty())
    std::printf("description of    %s\n  %s (%s)\n", IdText(id).c_str(), description.c_str(),
                present ? ("present, " + std::to_string(size) + " bytes").c_str() : "missing");
  return 0;
}

}  // namespace

Run AddWhere(CLI::App& app) {
  // Held by a shared pointer because parsing fills the fields after this function returns; the
  // returned function keeps them alive until it runs.
  auto options = std::make_shared<WhereOptions>();
  CLI::App* command = app.add_subcommand("where",
                                         "show the settings file, the settings in force and where "
                                         "descriptions are found");
  command->add_option("ID", options->id, "also show where the description of this content id is");
  command->add_flag("--json", options->json, "print JSON for scripts");
  return [options] { return RunWhere(*options); };
}

}  // namespace orvane_tool
