// orvane list: every content whose description is where the module looks, one line
// each: how long, how much claimed present, how many pieces, whether a manifest of
// checksums is beside it, and the piece files it shares with other descriptions.
#include <CLI.hpp>

#include <memory>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "commands.h"
#include "sizes.h"
#include "store_scan.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

constexpr std::size_t FAULT_WIDTH = 72;

struct ListOptions {
  bool json = false;
};

std::uint64_t LengthOf(const Inspection& in) { return in.usable ? in.entry->describedLength : in.totalLength; }

// Rounded down, so that only a content claimed whole reads 100.0%.
std::string Percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "-";
  if (part >= whole) return "100.0%";
  const double tenths = std::floor(1000.0 * static_cast<double>(part) / static_cast<double>(whole));
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", std::min(tenths, 999.0) / 10);
  return text;
}

// The fault cut to a line's worth, at a character boundary.
std::string Short(const std::string& fault) {
  if (fault.size() <= FAULT_WIDTH) return fault;
  std::size_t cut = FAULT_WIDTH - 3;
  while (cut > 0 && (static_cast<unsigned char>(fault[cut]) & 0xC0) == 0x80) --cut;
  return fault.substr(0, cut) + "...";
}

nlohmann::ordered_json SharedJson(const std::vector<SharedPieceFile>& shared) {
  nlohmann::ordered_json files = nlohmann::json::array();
  for (const auto& f : shared) files.push_back({{"path", f.path}, {"others", f.others}});
  return files;
}

int RunList(const ListOptions& options) {
  const ToolSettings& settings = LoadToolSettings();
  StoreScan scan;
  std::string problem;
  if (!ScanStore(DescriptionFolder(), settings.descriptionKey, &scan, &problem)) return Fail(problem);
  const PieceFileIndex index(scan);
  std::vector<std::vector<SharedPieceFile>> shared;
  for (const StoredContent& c : scan.contents) shared.push_back(index.SharedBy(c.pieceFiles, c.file));

  if (options.json) {
    nlohmann::ordered_json out;
    out["root"] = scan.folder;
    out["contents"] = nlohmann::json::array();
    for (std::size_t i = 0; i < scan.contents.size(); ++i) {
      const StoredContent& c = scan.contents[i];
      const Inspection& in = c.inspection;
      out["contents"].push_back({{"id", c.idText},
                                 {"description", c.file},
                                 {"usable", in.usable},
                                 {"fault", in.fault},
                                 {"length", LengthOf(in)},
                                 {"claimedPresent", in.ClaimedPresent()},
                                 {"pieces", in.usable ? in.entry->pieces.size() : 0},
                                 {"hasManifest", c.hasManifest},
                                 {"sharedPieceFiles", SharedJson(shared[i])}});
    }
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
  }
  std::printf("descriptions in %s: %zu\n", scan.folder.c_str(), scan.contents.size());
  if (scan.contents.empty()) return 0;
  std::printf("%-38s  %10s  %7s  %7s  %-4s  %s\n", "id", "length", "present", "pieces", "sums", "shared");
  for (std::size_t i = 0; i < scan.contents.size(); ++i) {
    const StoredContent& c = scan.contents[i];
    const Inspection& in = c.inspection;
    const std::string sharedCount = shared[i].empty() ? "-" : std::to_string(shared[i].size());
    if (in.usable)
      std::printf("%-38s  %10s  %7s  %7zu  %-4s  %s\n", c.idText.c_str(), FormatBytes(LengthOf(in)).c_str(),
                  Percent(in.ClaimedPresent(), LengthOf(in)).c_str(), in.entry->pieces.size(),
                  c.hasManifest ? "sums" : "-", sharedCount.c_str());
    else
      std::printf("%-38s  %10s  %7s  %7s  %-4s  %-6s  REFUSED: %s\n", c.idText.c_str(), "-", "-", "-",
                  c.hasManifest ? "sums" : "-", "-", Short(in.fault).c_str());
  }
  for (std::size_t i = 0; i < scan.contents.size(); ++i) {
    if (shared[i].empty()) continue;
    std::set<std::string> others;
    for (const auto& f : shared[i]) others.insert(f.others.begin(), f.others.end());
    std::string with;
    for (const auto& id : others) with += (with.empty() ? "" : ", ") + id;
    std::printf("%s shares %zu piece file%s with %s, the first %s\n", scan.contents[i].idText.c_str(), shared[i].size(),
                shared[i].size() == 1 ? "" : "s", with.c_str(), shared[i][0].path.c_str());
  }
  return 0;
}

}  // namespace

Run AddList(CLI::App& app) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* command = app.add_subcommand(
      "list",
      "every content whose description is where the module looks: length, share claimed present, pieces, "
      "manifest, piece files shared with other descriptions, and what is wrong with a broken one");
  command->add_flag("--json", options->json, "print one JSON object (fields in docs/tool.md)");
  return [options] { return RunList(*options); };
}

}  // namespace orvane_tool
