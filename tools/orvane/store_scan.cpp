#include "store_scan.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "content_target.h"
#include "description/description_path.h"
#include "local_files.h"
#include "tool_settings.h"

namespace fs = std::filesystem;

namespace orvane_tool {

namespace {

// One spelling per file of the paths PieceFilesOf gives (their folders normalised, the
// rest plain names): on Windows, whose names ignore case, folded to lower case.
std::string FileKey(const std::string& path) {
#ifdef _WIN32
  std::u16string text = orvane::Utf8ToUtf16(path);
  for (char16_t& c : text) c = static_cast<char16_t>(std::towlower(c));
  return orvane::Utf16ToUtf8(text);
#else
  return path;
#endif
}

// A description's h or p folder, normalised once: "/srv/h/", "/srv/./h" and "/srv/h"
// hold the same files.
std::string NormalFolder(const std::u16string& folder) {
  std::string path = fs::u8path(LocalPath(folder)).lexically_normal().make_preferred().u8string();
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// A description file however it was named: relative to here, or with other separators.
std::string DescriptionFileKey(const std::string& path) {
  return FileKey(fs::u8path(AbsolutePath(path)).make_preferred().u8string());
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
  // The parser takes only plain names, so the folders are all there is to normalise.
  const std::string h = NormalFolder(entry.h), p = NormalFolder(entry.p);
  std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  for (const auto& piece : entry.pieces) {
    std::u16string relative;
    orvane::AppendPiecePath(relative, piece);
    const std::string local = LocalPath(relative);
    files.push_back(h + separator + local);
    if (p != h) files.push_back(p + separator + local);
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
  // Sorted by the hash of each file's key, a run that holds more than one content is
  // where files may be shared; only those keys are kept. A store's paths are many and
  // alike, so a map of every one of them would cost most of the scan.
  struct Named {
    std::size_t hash;
    std::uint32_t content, file;
  };
  std::vector<Named> named;
  for (std::size_t i = 0; i < scan.contents.size(); ++i) {
    descriptionKeys_.push_back(DescriptionFileKey(scan.contents[i].file));
    const auto& files = scan.contents[i].pieceFiles;
    for (std::size_t j = 0; j < files.size(); ++j)
      named.push_back(
          {std::hash<std::string>{}(FileKey(files[j])), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
  }
  std::sort(named.begin(), named.end(),
            [](const Named& a, const Named& b) { return a.hash != b.hash ? a.hash < b.hash : a.content < b.content; });
  for (std::size_t at = 0, end = 0; at < named.size(); at = end) {
    for (end = at + 1; end < named.size() && named[end].hash == named[at].hash;) ++end;
    if (named[end - 1].content == named[at].content) continue;
    for (std::size_t k = at; k < end; ++k) {
      auto& contents = byFile_[FileKey(scan.contents[named[k].content].pieceFiles[named[k].file])];
      if (contents.empty() || contents.back() != named[k].content) contents.push_back(named[k].content);
    }
  }
  // Keys that met only by their hash.
  for (auto it = byFile_.begin(); it != byFile_.end();) it = it->second.size() < 2 ? byFile_.erase(it) : std::next(it);
}

std::vector<SharedPieceFile> PieceFileIndex::SharedBy(const std::vector<std::string>& files,
                                                      const std::string& self) const {
  const std::string selfKey = DescriptionFileKey(self);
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
  // One content against the store: its own files looked up, not every file of the store
  // indexed. `in` need not be one of the store's descriptions (--desc).
  const std::vector<std::string> files = PieceFilesOf(in);
  std::unordered_map<std::string, std::size_t> mine;
  for (std::size_t i = 0; i < files.size(); ++i) mine.emplace(FileKey(files[i]), i);
  const std::string self = DescriptionFileKey(in.source);
  std::vector<std::vector<std::string>> others(files.size());
  for (const StoredContent& c : scan.contents) {
    if (DescriptionFileKey(c.file) == self) continue;
    for (const std::string& file : c.pieceFiles) {
      const auto found = mine.find(FileKey(file));
      if (found == mine.end()) continue;
      auto& ids = others[found->second];
      if (ids.empty() || ids.back() != c.idText) ids.push_back(c.idText);
    }
  }
  std::vector<SharedPieceFile> shared;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!others[i].empty()) shared.push_back({files[i], std::move(others[i])});
  return shared;
}

std::string OtherIds(const SharedPieceFile& shared) {
  std::string text;
  for (const std::string& id : shared.others) text += (text.empty() ? "" : ", ") + id;
  return text;
}

}  // namespace orvane_tool
