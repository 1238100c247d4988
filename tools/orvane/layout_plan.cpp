#include "layout_plan.h"

#include <algorithm>
#include <cstdio>

namespace orvane_tool {

namespace {

constexpr std::uint64_t MAX_PIECES = 10000000;
constexpr std::uint64_t MAX_RECORDS = 8454143;

std::string FolderOf(std::uint64_t index, unsigned perFolder, unsigned levels, const std::string& top) {
  if (perFolder == 0 || levels == 0) return top;
  std::uint64_t folder = index / perFolder;
  std::vector<std::string> parts(levels);
  for (unsigned level = levels; level-- > 0;) {
    const std::uint64_t digit = level == 0 ? folder : folder % perFolder;
    folder = level == 0 ? 0 : folder / perFolder;
    char name[32];
    std::snprintf(name, sizeof name, "d%02llu", static_cast<unsigned long long>(digit));
    parts[level] = name;
  }
  std::string path = top;
  for (const auto& part : parts) path += (path.empty() ? "" : "\\") + part;
  return path;
}

}  // namespace

bool MakeLayout(const LayoutPlan& plan, orvane::DescriptionLayout* layout, std::string* problem) {
  if (plan.length == 0) {
    *problem = "the content length must be at least 1 byte";
    return false;
  }
  if (plan.pieceSizes.empty()) {
    *problem = "no piece size given";
    return false;
  }
  if (plan.segment == 0 || plan.segment > 0xFFFFFFFFu) {
    *problem = "the segment size must be between 1 byte and 4 GiB - 1";
    return false;
  }
  if (plan.h.empty()) {
    *problem = "the h folder must not be empty";
    return false;
  }
  const std::uint64_t records = (plan.length + plan.segment - 1) / plan.segment;
  if (records > MAX_RECORDS) {
    *problem = std::to_string(records) + " index records are too many; choose a larger --segment";
    return false;
  }
  orvane::DescriptionLayout out;
  out.h = plan.h;
  out.p = plan.p == plan.h ? std::string() : plan.p;
  out.allPending = plan.allPending;
  std::uint64_t at = 0;
  for (std::size_t i = 0; at < plan.length; ++i) {
    if (i >= MAX_PIECES) {
      *problem = "more than 10000000 pieces; choose larger pieces";
      return false;
    }
    const std::uint64_t wanted = plan.pieceSizes[std::min(i, plan.pieceSizes.size() - 1)];
    const std::uint64_t size = std::min(wanted, plan.length - at);
    char name[32];
    std::snprintf(name, sizeof name, "p%05llu.bin", static_cast<unsigned long long>(i));
    out.pieces.push_back({name, at, size, FolderOf(i, plan.perFolder, plan.levels, plan.top), plan.time});
    at += size;
  }
  const std::uint64_t present = std::min(plan.present, plan.length);
  for (std::uint64_t start = 0; start < plan.length; start += plan.segment) {
    orvane::IndexRecord record;
    record.start = start;
    record.size = static_cast<std::uint32_t>(std::min(plan.segment, plan.length - start));
    record.presentLength =
        present > start ? static_cast<std::uint32_t>(std::min<std::uint64_t>(present - start, record.size)) : 0;
    out.records.push_back(record);
  }
  out.availableLength = present;
  *layout = std::move(out);
  return true;
}

}  // namespace orvane_tool
