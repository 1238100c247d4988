#include "content_target.h"

#include <CLI.hpp>

#include "base/strings.h"
#include "description/description_path.h"
#include "local_files.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

// A stable id for a description file whose name is not an id: FNV-1a of its path.
orvane::ContentId IdOfPath(const std::string& path) {
  orvane::ContentId id{};
  std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  // Two 64-bit hashes with different seeds and steps fill the two halves of the id, low byte
  // first. Changing a constant would give existing files new ids.
  for (unsigned char c : path) {
    a = (a ^ c) * 0x100000001b3ull;
    b = (b ^ c) * 0x100000001b3ull + 1;
  }
  for (int i = 0; i < 8; ++i) {
    id.bytes[i] = static_cast<std::uint8_t>(a >> (8 * i));
    id.bytes[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  return id;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

orvane::ContentId IdOfDescriptionFile(const std::string& path) {
  orvane::ContentId id{};
  if (orvane::ParseContentIdText(BaseName(path), &id)) return id;
  // Without the absolute form, one file could get different ids from different working
  // directories.
  return IdOfPath(AbsolutePath(path));
}

std::string IdText(const orvane::ContentId& id) { return orvane::Utf16ToUtf8(orvane::ContentIdText(id)); }

std::string DescriptionFileOf(const orvane::ContentId& id) {
  return LocalPath(orvane::DescriptionPath(LoadToolSettings().descriptionRoot, orvane::ContentIdText(id)));
}

void AddTargetOptions(CLI::App* command, TargetOptions* options) {
  command->add_option("--desc", options->desc, "description file to use instead of the one the module would find");
  command->add_option("--key", options->key, "decipher with this key (16 hexadecimal digits) instead of desckey");
}

bool CheckTargetOptions(const TargetOptions& options, std::string* problem) {
  orvane::DescriptionKey key{};
  orvane::ContentId id{};
  if (!options.key.empty() && !orvane::ParseDescriptionKey(orvane::Utf8ToUtf16(options.key), &key)) {
    *problem = "--key must be 16 hexadecimal digits, got \"" + options.key + "\"";
    return false;
  }
  if (!options.id.empty() && !orvane::ParseContentIdText(options.id, &id)) {
    *problem = "\"" + options.id + "\" is not a content id (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})";
    return false;
  }
  if (options.desc.empty() && options.id.empty()) {
    *problem = "name the content by its ID or give a description file with --desc";
    return false;
  }
  return true;
}

bool ResolveTarget(const TargetOptions& options, Target* target, std::string* problem) {
  if (!CheckTargetOptions(options, problem)) return false;
  const ToolSettings& settings = LoadToolSettings();
  orvane::DescriptionKey key = settings.descriptionKey;
  if (!options.key.empty()) orvane::ParseDescriptionKey(orvane::Utf8ToUtf16(options.key), &key);
  if (!options.id.empty()) orvane::ParseContentIdText(options.id, &target->id);
  std::string path;
  if (!options.desc.empty()) {
    target->fromFile = true;
    path = options.desc;
    if (options.id.empty()) target->id = IdOfDescriptionFile(path);
  } else {
    path = DescriptionFileOf(target->id);
  }
  target->idText = IdText(target->id);
  std::uint64_t size = 0;
  if (!LocalFileSize(path, &size)) {
    target->inspection.source = path;
    target->inspection.fault = "no description file at " + path;
    if (!target->fromFile && settings.descriptionRoot.empty())
      target->inspection.fault += " (no cf setting in " + LocalPath(settings.file) +
                                  ", so the common application-data folder is the root; see orvane where)";
    return true;
  }
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, problem)) return false;
  target->inspection = InspectDescriptionFile(bytes, path, key);
  return true;
}

}  // namespace orvane_tool
