// A power cut, as the files would show it: in front of the OS layer, this layer keeps
// for every file the module writes what would survive if the power went now. Bytes
// written through a write-through handle are durable once written; a synced file is
// durable as it stands; everything else is only in the system's cache. A file or
// folder created here keeps its name only once its folder has been synced. Files and
// folders the layer did not see created count as durable as they are on disk.
//
// `CutBeforeEveryCall` puts a second layer in front that calls a hook before every
// call, so a test can judge the durable state at each moment the power could fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"

namespace orvane::test {

class PowerCutOs : public OsWrapper {
 public:
  explicit PowerCutOs(OsLayer* target) : OsWrapper(target) {}

  // A write the module made to a file, and how the file was opened for it.
  struct WriteRecord {
    std::uint64_t offset;
    std::uint32_t count;
    std::uint32_t openFlags;
  };
  struct WriteOpen {
    std::u16string path;
    std::uint32_t disposition;
    std::uint32_t flags;
  };

  // What a cut now leaves of a file: null when it would be gone. With `namesDurable`
  // every name counts as durable (as a file system that commits its metadata on its
  // own would have it some seconds later), so only the data rule is judged.
  std::optional<std::string> DurableBytes(const std::u16string& path, bool namesDurable) const;
  // Every write to `path` (positioned writes and overlapped writes) in order.
  std::vector<WriteRecord> WritesTo(const std::u16string& path) const;
  // Opens with write access, in order.
  std::vector<WriteOpen> WriteOpens() const;
  int FileSyncs(const std::u16string& path) const;
  int FolderSyncs(const std::u16string& path) const;
  // Forgets everything: what exists now counts as durable.
  void Reset();

  std::uint32_t OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags, OsHandle* file) override;
  std::uint32_t CloseHandle(OsHandle handle) override;
  std::uint32_t WriteAt(OsHandle file, std::uint64_t offset, const void* buffer, std::uint32_t count,
                        std::uint32_t* done) override;
  std::uint32_t WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) override;
  std::uint32_t SyncFile(OsHandle file) override;
  std::uint32_t SyncFolder(const std::u16string& path) override;
  std::uint32_t CreateFolder(const std::u16string& path) override;

 private:
  struct FileModel {
    bool nameDurable = true;
    std::string durable;  // its bytes after a cut; its length is the durable size
    std::vector<WriteRecord> writes;
    int syncs = 0;
  };
  struct OpenFileModel {
    std::u16string path;
    std::uint32_t flags;
  };

  // The model of `path`, made from the disk when the layer has not seen it yet.
  FileModel& Model(const std::u16string& path);
  std::optional<OpenFileModel> Opened(OsHandle file) const;
  void Wrote(const std::optional<OpenFileModel>& file, std::uint64_t offset, const void* buffer, std::uint32_t count);
  bool FolderKept(const std::u16string& path) const;

  mutable std::mutex mutex_;
  std::map<std::u16string, FileModel> files_;
  std::map<std::u16string, bool> folders_;  // made here: whether its name is durable
  std::map<std::u16string, int> folderSyncs_;
  std::map<OsHandle, OpenFileModel> handles_;
  std::vector<WriteOpen> writeOpens_;
};

// Calls `before` ahead of every call of the layer, then passes the call on.
class CutBeforeEveryCall : public OsWrapper {
 public:
  CutBeforeEveryCall(OsLayer* target, std::function<void()> before) : OsWrapper(target), before_(std::move(before)) {}

#define ORVANE_CUT_BEFORE(name, params, args) \
  std::uint32_t name params override {        \
    before_();                                \
    return OsWrapper::name args;              \
  }
  ORVANE_OS_CALLS(ORVANE_CUT_BEFORE)
#undef ORVANE_CUT_BEFORE

 private:
  std::function<void()> before_;
};

// The whole file at `path` (module path form) as the disk has it now, through the
// platform backend; null when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::u16string& path);

}  // namespace orvane::test
