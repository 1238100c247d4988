#include "mounted_store.h"

#include <sys/stat.h>

#include <utility>

#include "local_files.h"
#include "store_scan.h"

namespace orvane_tool {

MountedStore::MountedStore(std::string folder, orvane::DescriptionKey key, bool allowPending)
    : folder_(std::move(folder)), key_(key), allowPending_(allowPending) {}

// The file a usable description gives; false for one the module would refuse.
bool MountedStore::Describe(const std::string& idText, const std::string& file, const Inspection& in,
                            MountedContent* m) const {
  if (!in.usable || !in.entry) return false;
  orvane::ParseContentIdText(idText, &m->id);
  m->length = in.entry->describedLength;
  m->claimed = ByteRanges();
  if (allowPending_)
    m->claimed.Add(0, m->length);
  else if (!in.allPending)
    for (const auto& r : in.indexRecords) m->claimed.Add(r.start, r.start + r.PresentBytes());
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) m->changed = st.st_mtim;
  return true;
}

bool MountedStore::Rescan(std::string* problem) {
  StoreScan scan;
  if (!ScanStore(folder_, key_, &scan, problem)) return false;
  std::map<std::string, MountedContent> contents;
  for (const StoredContent& c : scan.contents) {
    MountedContent m;
    if (Describe(c.idText, c.file, c.inspection, &m)) contents[c.idText] = std::move(m);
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

bool MountedStore::Reread(const std::string& name, MountedContent* content) {
  const std::string file = folder_ + "/" + name;
  std::string bytes, problem;
  MountedContent m;
  if (!ReadWholeFile(file, &bytes, &problem) || !Describe(name, file, InspectDescriptionFile(bytes, file, key_), &m))
    return false;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = contents_.find(name);
  // A length other than the listed one waits for the next listing: the kernel holds the
  // old one for the file until then.
  if (it == contents_.end() || it->second.length != m.length) return false;
  it->second = m;
  *content = std::move(m);
  return true;
}

}  // namespace orvane_tool
