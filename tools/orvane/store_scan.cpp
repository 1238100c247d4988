#include "store_scan.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "base/strings.h"
#include "content_target.h"
#include "description/description_path.h"
#include "local_files.h"
#include "tool_settings.h"

namespace fs = std::filesystem;

namespace orvane_tool {

namespace {

// One spelling per file: the normalised path, on Windows folded to lower case.
std::string FileKey(const std::string& path) {
#ifdef _WIN32
  std::u16string text = orvane::Utf8ToUtf16(fs::u8path(path).lexically_normal().make_preferred().u8string());
  for (char16_t& c : text) c = static_cast<char16_t>(std::towlower(c));
  return orvane::Utf16ToUtf8(text);
#else
  return fs::u8path(path).lexically_normal().u8string();
#endif
}

// The module finds a description by the id text exactly (on Windows in any case).
bool IsDescriptionName(const std::string& name, std::string* idText) {
  orvane::ContentId id{};
  if (!orvane::ParseContentIdText(name, &id)) return false;
  *idText = IdText(id);
#ifdef _WIN32
  return FileKey(name) == FileKey(*idText);
#else
  return name == *idText;
#endif
}

}  // namespace

std::string ContentFolderName(const orvane::ContentId& id) {
  const std::string text = IdText(id);
  return text.substr(1, text.size() - 2);
}

std::string DescriptionFolder() {
  std::string folder = LocalPath(orvane::DescriptionPath(LoadToolSettings().descriptionRoot, u""));
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

std::vector<std::string> PieceFilesOf(const Inspection& in) {
  std::vector<std::string> files;
  if (!in.usable || !in.entry) return files;
  const orvane::ContentEntry& entry = *in.entry;
  for (const auto& piece : entry.pieces) {
    std::u16string relative;
    orvane::AppendPiecePath(relative, piece);
    files.push_back(LocalPath(entry.h + u"\\" + relative));
    if (entry.p != entry.h) files.push_back(LocalPath(entry.p + u"\\" + relative));
  }
  return files;
}

bool ScanStore(const std::string& folder, const orvane::DescriptionKey& key, StoreScan* scan, std::string* problem) {
  scan->folder = folder;
  scan->contents.clear();
  std::error_code ec;
  fs::directory_iterator it(fs::u8path(folder), ec);
  if (ec) {
    *problem = "cannot read the description folder " + folder + ": " + ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string idText;
    if (!IsDescriptionName(it->path().filename().u8string(), &idText)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    StoredContent content;
    content.idText = idText;
    content.file = it->path().u8string();
    std::string bytes, unreadable;
    if (ReadWholeFile(content.file, &bytes, &unreadable)) {
      content.inspection = InspectDescriptionFile(bytes, content.file, key);
    } else {
      content.inspection.source = content.file;
      content.inspection.fault = unreadable;
    }
    std::uint64_t size = 0;
    content.hasManifest = LocalFileSize(content.file + ".sums", &size);
    content.pieceFiles = PieceFilesOf(content.inspection);
    std::sort(content.pieceFiles.begin(), content.pieceFiles.end());
    content.pieceFiles.erase(std::unique(content.pieceFiles.begin(), content.pieceFiles.end()),
                             content.pieceFiles.end());
    scan->contents.push_back(std::move(content));
  }
  if (ec) {
    *problem = "cannot read the description folder " + folder + ": " + ec.message();
    return false;
  }
  std::sort(scan->contents.begin(), scan->contents.end(),
            [](const StoredContent& a, const StoredContent& b) { return a.idText < b.idText; });
  return true;
}

PieceFileIndex::PieceFileIndex(const StoreScan& scan) : scan_(scan) {
  for (std::size_t i = 0; i < scan.contents.size(); ++i) {
    descriptionKeys_.push_back(FileKey(AbsolutePath(scan.contents[i].file)));
    std::vector<std::string> keys;
    for (const std::string& file : scan.contents[i].pieceFiles) keys.push_back(FileKey(file));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::string& key : keys) byFile_[std::move(key)].push_back(i);
  }
}

std::vector<SharedPieceFile> PieceFileIndex::SharedBy(const std::vector<std::string>& files,
                                                      const std::string& self) const {
  const std::string selfKey = FileKey(AbsolutePath(self));
  std::vector<SharedPieceFile> shared;
  std::unordered_set<std::string> seen;
  for (const std::string& file : files) {
    std::string key = FileKey(file);
    const auto found = byFile_.find(key);
    if (found == byFile_.end() || !seen.insert(std::move(key)).second) continue;
    SharedPieceFile entry{file, {}};
    for (std::size_t i : found->second)
      if (descriptionKeys_[i] != selfKey) entry.others.push_back(scan_.contents[i].idText);
    if (!entry.others.empty()) shared.push_back(std::move(entry));
  }
  return shared;
}

std::vector<SharedPieceFile> SharedWithStore(const Inspection& in) {
  StoreScan scan;
  std::string problem;
  if (!ScanStore(DescriptionFolder(), LoadToolSettings().descriptionKey, &scan, &problem)) return {};
  return PieceFileIndex(scan).SharedBy(PieceFilesOf(in), in.source);
}

std::string OtherIds(const SharedPieceFile& shared) {
  std::string text;
  for (const std::string& id : shared.others) text += (text.empty() ? "" : ", ") + id;
  return text;
}

}  // namespace orvane_tool
