#include "mounted_store.h"

#include <sys/stat.h>

#include <utility>

#include "store_scan.h"

namespace orvane_tool {

MountedStore::MountedStore(std::string folder, orvane::DescriptionKey key, bool allowPending)
    : folder_(std::move(folder)), key_(key), allowPending_(allowPending) {}

bool MountedStore::Rescan(std::string* problem) {
  StoreScan scan;
  if (!ScanStore(folder_, key_, &scan, problem)) return false;
  std::map<std::string, MountedContent> contents;
  for (const StoredContent& c : scan.contents) {
    const Inspection& in = c.inspection;
    // The module refuses a content whose description is not usable: no file for it.
    if (!in.usable || !in.entry) continue;
    MountedContent& m = contents[c.idText];
    orvane::ParseContentIdText(c.idText, &m.id);
    m.length = in.entry->describedLength;
    if (allowPending_)
      m.claimed.Add(0, m.length);
    else if (!in.allPending)
      for (const auto& r : in.indexRecords) m.claimed.Add(r.start, r.start + r.PresentBytes());
    struct stat st {};
    if (::stat(c.file.c_str(), &st) == 0) m.changed = st.st_mtim;
  }
  std::lock_guard<std::mutex> hold(lock_);
  contents_ = std::move(contents);
  return true;
}

std::map<std::string, MountedContent> MountedStore::List() {
  std::string problem;
  Rescan(&problem);
  std::lock_guard<std::mutex> hold(lock_);
  return contents_;
}

bool MountedStore::Find(const std::string& name, MountedContent* content) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = contents_.find(name);
    if (it != contents_.end()) {
      *content = it->second;
      return true;
    }
  }
  // A name the last listing lacks: read the folder again only when a description of
  // that name has come, so that looking up other names costs nothing.
  orvane::ContentId id;
  struct stat st {};
  if (!orvane::ParseContentIdText(name, &id) || ::stat((folder_ + "/" + name).c_str(), &st) != 0) return false;
  std::string problem;
  if (!Rescan(&problem)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = contents_.find(name);
  if (it == contents_.end()) return false;
  *content = it->second;
  return true;
}

std::shared_ptr<WrittenThrough> MountedStore::Written(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto& written = written_[name];
  if (!written) written = std::make_shared<WrittenThrough>();
  return written;
}

}  // namespace orvane_tool
