/*
 * Forwards calls to the layer below and keeps, beside the real files, a model of what is durable.
 * Opening ties a handle to a path; writes and syncs find the file's model through that handle,
 * while folder calls settle names. One mutex guards all the maps, and the layer's own allocations
 * in the forwarding calls are exempt from an armed allocation fault. Tests then ask for the
 * durable bytes or the recorded calls.
 */
#include "support/power_cut_os.h"

#include "support/alloc_fault.h"

namespace orvane::test {

namespace {

// "a\b\c" gives "a\b"; a path without a backslash gives an empty string, which ends the climb in
// FolderKept.
std::u16string FolderOf(const std::u16string& path) {
  const std::size_t last = path.rfind(u'\\');
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last);
}

// The dispositions that can make a file where none was; the others need an existing one.
bool CanCreate(std::uint32_t disposition) {
  return disposition == fileopen::CREATE_NEW || disposition == fileopen::CREATE_ALWAYS ||
         disposition == fileopen::OPEN_ALWAYS;
}

// Never shortens. Two bytes put at offset 6 of a 4-byte string make it 8 long, with zeros at 4 and
// 5.
void Put(std::string& bytes, std::uint64_t offset, const void* data, std::uint32_t count) {
  const std::size_t at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + count) bytes.resize(at + count, '\0');
  bytes.replace(at, count, static_cast<const char*>(data), count);
}

}  // namespace

// Bypasses this layer, so it can run while mutex_ is held and leaves no record. A file that opens
// but whose size cannot be read gives an empty string, not null.
std::optional<std::string> ReadWholeFile(const std::u16string& path) {
  OsLayer& os = PlatformOs();
  OsHandle file = OS_INVALID_HANDLE;
  if (os.OpenFile(path, fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &file) != 0)
    return std::nullopt;
  std::uint64_t size = 0;
  std::string bytes;
  if (os.GetFileSize(file, &size) == 0) {
    bytes.resize(static_cast<std::size_t>(size));
    std::uint32_t done = 0;
    if (size != 0) os.ReadAt(file, 0, bytes.data(), static_cast<std::uint32_t>(size), &done);
    bytes.resize(done);
  }
  os.CloseHandle(file);
  return bytes;
}

// Call with mutex_ held. The disk is read only on first sight; later calls return the model
// unchanged, so cached writes do not slip into the durable bytes.
PowerCutOs::FileModel& PowerCutOs::Model(const std::u16string& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  FileModel& model = files_[path];
  model.durable = ReadWholeFile(path).value_or(std::string());
  return model;
}

std::uint32_t PowerCutOs::OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                                   std::uint32_t disposition, std::uint32_t flags, OsHandle* file) {
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool known = files_.count(path) != 0;
  // Asked before the real open, since afterwards a file just created could not be told from an old
  // one.
  const bool existed = known || ReadWholeFile(path).has_value();
  const std::uint32_t result = OsWrapper::OpenFile(path, access, share, disposition, flags, file);
  if (result != 0) return result;
  if (!known && !existed && CanCreate(disposition)) {
    // The durable bytes start empty: until a write-through write or a sync, a cut leaves no data
    // even if the name survives.
    FileModel& model = files_[path];
    model.nameDurable = false;  // a new entry of its folder
  } else {
    // A file already modelled keeps its durable bytes even when this open truncates it; the next
    // successful sync takes over the new state.
    Model(path);
  }
  handles_[*file] = {path, flags};
  if (access & (fileopen::GENERIC_WRITE_ACCESS | fileopen::GENERIC_ALL_ACCESS))
    writeOpens_.push_back({path, disposition, flags});
  return 0;
}

std::uint32_t PowerCutOs::CloseHandle(OsHandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erased before the real close: once closed, the system may give the same value to another
    // thread's open, and a late erase would drop that new entry.
    handles_.erase(handle);
  }
  return OsWrapper::CloseHandle(handle);
}

// Returns a copy, so the caller can still use it after the lock is released and the handle closed.
// Null for a handle not opened through this layer.
std::optional<PowerCutOs::OpenFileModel> PowerCutOs::Opened(OsHandle file) const {
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(file);
  if (it == handles_.end()) return std::nullopt;
  return it->second;
}

void PowerCutOs::Wrote(const std::optional<OpenFileModel>& file, std::uint64_t offset, const void* buffer,
                       std::uint32_t count) {
  if (!file) return;
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  FileModel& model = Model(file->path);
  // Recorded whatever the flags, so a test can also see the writes that went only to the cache.
  model.writes.push_back({offset, count, file->flags});
  // Written through: on the disk, with the size that holds it, when the write is done.
  if (file->flags & fileopen::FLAG_WRITE_THROUGH) Put(model.durable, offset, buffer, count);
}

std::uint32_t PowerCutOs::WriteAt(OsHandle file, std::uint64_t offset, const void* buffer, std::uint32_t count,
                                  std::uint32_t* done) {
  const std::optional<OpenFileModel> opened = Opened(file);
  const std::uint32_t result = OsWrapper::WriteAt(file, offset, buffer, count, done);
  // Goes by the bytes reported done, not by the result, so the written part of a partial write is
  // recorded too.
  if (*done != 0) Wrote(opened, offset, buffer, *done);
  return result;
}

std::uint32_t PowerCutOs::WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) {
  // Taken first: the completion thread may finish and close the file before the call returns.
  const std::uint64_t offset = ov->Offset();
  const std::optional<OpenFileModel> opened = Opened(file);
  // The caller may reuse or free its buffer as soon as the write completes, which can be before
  // Wrote runs; hence a copy. The exemption ends before the real call, whose allocations stay
  // subject to a fault.
  std::string bytes;
  {
    AllocFaultExempt exempt;
    bytes.assign(static_cast<const char*>(buffer), count);
  }
  const std::uint32_t result = OsWrapper::WriteOverlapped(file, buffer, count, ov);
  // Judged as done when issued: a flush waits for it before it answers.
  if (result == 0 || result == err::IO_PENDING) Wrote(opened, offset, bytes.data(), count);
  return result;
}

std::uint32_t PowerCutOs::SyncFile(OsHandle file) {
  const std::uint32_t result = OsWrapper::SyncFile(file);
  if (result != 0) return result;
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(file);
  if (it == handles_.end()) return result;
  FileModel& model = Model(it->second.path);
  // The disk read also sees cached writes made through other handles to the same path, so the sync
  // makes them all durable. The file's name is left alone; that takes SyncFolder on its folder.
  model.durable = ReadWholeFile(it->second.path).value_or(std::string());
  ++model.syncs;
  return result;
}

std::uint32_t PowerCutOs::SyncFolder(const std::u16string& path) {
  const std::uint32_t result = OsWrapper::SyncFolder(path);
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts attempts, failed ones included, whereas the file count rises only on success.
  ++folderSyncs_[path];
  if (result != 0) return result;
  // Only direct children: syncing "a" settles "a\b" but not "a\b\c". Paths are compared as plain
  // text, so the folder must be spelled as in the file's path.
  for (auto& [file, model] : files_)
    if (FolderOf(file) == path) model.nameDurable = true;
  for (auto& [folder, durable] : folders_)
    if (FolderOf(folder) == path) durable = true;
  return result;
}

std::uint32_t PowerCutOs::CreateFolder(const std::u16string& path) {
  const std::uint32_t result = OsWrapper::CreateFolder(path);
  if (result == 0) {
    AllocFaultExempt exempt;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a folder made by this call is entered; one that is absent from the map counts as
    // durable.
    folders_[path] = false;
  }
  return result;
}

// Call with mutex_ held. For "a\b\f" it checks "a\b", then "a": one unsynced folder on the way up
// loses everything beneath it. The file's own name is the caller's to check.
bool PowerCutOs::FolderKept(const std::u16string& path) const {
  for (std::u16string folder = FolderOf(path); !folder.empty(); folder = FolderOf(folder)) {
    auto it = folders_.find(folder);
    if (it != folders_.end() && !it->second) return false;
  }
  return true;
}

std::optional<std::string> PowerCutOs::DurableBytes(const std::u16string& path, bool namesDurable) const {
  AllocFaultExempt exempt;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  // A file the layer has not seen is judged by the disk, and is null if it cannot be opened there.
  if (it == files_.end()) return ReadWholeFile(path);
  if (!namesDurable && (!it->second.nameDurable || !FolderKept(path))) return std::nullopt;
  return it->second.durable;
}

std::vector<PowerCutOs::WriteRecord> PowerCutOs::WritesTo(const std::u16string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up with find, since indexing would add an empty model and so change what later calls
  // answer.
  auto it = files_.find(path);
  return it == files_.end() ? std::vector<WriteRecord>() : it->second.writes;
}

std::vector<PowerCutOs::WriteOpen> PowerCutOs::WriteOpens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeOpens_;
}

int PowerCutOs::FileSyncs(const std::u16string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? 0 : it->second.syncs;
}

int PowerCutOs::FolderSyncs(const std::u16string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = folderSyncs_.find(path);
  return it == folderSyncs_.end() ? 0 : it->second;
}

// Open handles are kept, so writes through them are still tracked; the next one builds a new model
// from the disk.
void PowerCutOs::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.clear();
  folders_.clear();
  folderSyncs_.clear();
  writeOpens_.clear();
}

}  // namespace orvane::test
