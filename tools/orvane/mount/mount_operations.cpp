#include "mount_operations.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "module_session.h"

namespace orvane_tool {

namespace {

MountSettings& Settings() { return *static_cast<MountSettings*>(fuse_get_context()->private_data); }

// One open of a content: a module handle of its own, used one call pair at a time since
// the position is the handle's.
struct OpenContentFile {
  std::string name;
  OV_Handle handle = OV_INVALID_HANDLE;
  bool writes = false;
  std::uint64_t length = 0;
  ByteRanges claimed;
  std::shared_ptr<WrittenThrough> written;
  std::mutex lock;
};

OpenContentFile* Opened(fuse_file_info* fi) { return reinterpret_cast<OpenContentFile*>(fi->fh); }

void Note(const std::string& line) {
  if (Settings().verbose) std::fprintf(stderr, "orvane mount: %s\n", line.c_str());
}

// A name below the root, or empty for anything else.
std::string NameOf(const char* path) {
  if (path[0] != '/' || std::strchr(path + 1, '/')) return std::string();
  return path + 1;
}

const host::ModuleFunctions* TheModule() {
  std::string problem;
  const host::ModuleFunctions* module = Module(&problem);
  if (!module) Note("the module cannot be loaded: " + problem);
  return module;
}

// What a failed flush or write says to the program: the disk being full is worth telling
// apart; every other failure of the module is an I/O error.
int ErrnoOf(std::uint32_t result) { return result == 112 ? -ENOSPC : -EIO; }

// Whether reads may serve [start, end): claimed present, or written through this mount.
bool Readable(OpenContentFile& f, std::uint64_t start, std::uint64_t end, std::uint64_t* missing) {
  std::uint64_t at = start;
  while (at < end) {
    const std::uint64_t gap = f.claimed.FirstMissing(at, end);
    if (gap == end) return true;
    std::uint64_t past = gap;
    if (f.written) {
      std::lock_guard<std::mutex> hold(f.written->lock);
      past = f.written->ranges.FirstMissing(gap, end);
    }
    if (past == gap) {
      *missing = gap;
      return false;
    }
    at = past;
  }
  return true;
}

bool Seek(const host::ModuleFunctions* module, OpenContentFile& f, std::uint64_t offset) {
  return module->SetFilePointer(f.handle, static_cast<std::uint32_t>(offset), static_cast<std::int32_t>(offset >> 32),
                                0, 0) == 0;
}

std::timespec g_mounted{};  // the root folder's times

void* Init(fuse_conn_info* conn, fuse_config* cfg) {
  std::timespec_get(&g_mounted, TIME_UTC);
  // Names come and go with descriptions: look a name up again after a second, and never
  // remember that one was missing.
  cfg->entry_timeout = 1;
  cfg->attr_timeout = 1;
  cfg->negative_timeout = 0;
  cfg->nullpath_ok = 0;
  // Pages of a read-only mount stay until it ends (keep_cache at each open): without
  // this the kernel asks whether the file changed on every read of cached pages.
  if (!static_cast<MountSettings*>(fuse_get_context()->private_data)->writable)
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_AUTO_INVAL_DATA);
  return fuse_get_context()->private_data;
}

void FillFile(const MountedContent& c, bool writable, struct stat* st) {
  st->st_mode = S_IFREG | (writable ? 0644 : 0444);
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(c.length);
  st->st_blocks = static_cast<blkcnt_t>((c.length + 511) / 512);
  st->st_blksize = 65536;
  st->st_mtim = st->st_ctim = st->st_atim = c.changed;
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  std::memset(st, 0, sizeof *st);
  const bool writable = Settings().writable;
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | (writable ? 0755 : 0555);
    st->st_nlink = 2;
    st->st_mtim = st->st_ctim = st->st_atim = g_mounted;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    return 0;
  }
  MountedContent c;
  if (!Settings().store->Find(NameOf(path), &c)) return -ENOENT;
  FillFile(c, writable, st);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, c] : Settings().store->List()) {
    struct stat st {};
    FillFile(c, Settings().writable, &st);
    if (filler(buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const std::string name = NameOf(path);
  MountedContent c;
  if (!Settings().store->Find(name, &c)) return -ENOENT;
  // What the records claim now, not at the last listing: a put since then shows.
  Settings().store->Reread(name, &c);
  const bool writes = (fi->flags & O_ACCMODE) != O_RDONLY;
  if (writes && !Settings().writable) return -EROFS;
  const host::ModuleFunctions* module = TheModule();
  if (!module) return -EIO;
  auto f = std::make_unique<OpenContentFile>();
  OV_ContentId id;
  std::memcpy(&id, c.id.bytes, sizeof id);
  f->handle = module->OpenFile(&id, OV_GENERIC_READ | (writes ? OV_GENERIC_WRITE : 0u));
  if (f->handle == OV_INVALID_HANDLE) {
    Note("the module refused to open " + name + " (its reason is in the error log)");
    return -EIO;
  }
  f->name = name;
  f->writes = writes;
  f->length = module->GetFileLength(f->handle);
  f->claimed = std::move(c.claimed);
  if (Settings().writable) f->written = Settings().store->Written(name);
  // A read-only mount's contents change only behind it when a host writes them: the
  // pages read may stay. A writable one drops them at each open.
  fi->keep_cache = Settings().writable ? 0 : 1;
  fi->fh = reinterpret_cast<std::uint64_t>(f.release());
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  OpenContentFile& f = *Opened(fi);
  const std::uint64_t start = static_cast<std::uint64_t>(offset);
  if (start >= f.length || size == 0) return 0;
  const std::uint64_t end = start + size < f.length ? start + size : f.length;
  std::uint64_t missing = 0;
  if (!Readable(f, start, end, &missing)) {
    Note("read of " + f.name + " at " + std::to_string(start) + ": byte " + std::to_string(missing) +
         " is not claimed present (pending)");
    return -EIO;
  }
  const host::ModuleFunctions* module = TheModule();
  if (!module) return -EIO;
  const auto count = static_cast<std::uint32_t>(end - start);
  std::uint32_t done = 0, result = 0;
  {
    std::lock_guard<std::mutex> hold(f.lock);
    if (!Seek(module, f, start)) return -EIO;
    result = module->ReadFile(f.handle, buf, count, &done);
  }
  // A short answer inside the length is a fault of the store, never bytes to make up.
  if (result != 0 || done != count) {
    Note("read of " + f.name + " at " + std::to_string(start) + ": the module answered " + ResultText(result) +
         " with " + std::to_string(done) + " of " + std::to_string(count) + " bytes");
    return -EIO;
  }
  return static_cast<int>(done);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  OpenContentFile& f = *Opened(fi);
  const std::uint64_t start = static_cast<std::uint64_t>(offset);
  if (size == 0) return 0;
  // A content's length is its description's: nothing is taken at or past it.
  if (start >= f.length) return -EFBIG;
  const std::uint64_t end = start + size < f.length ? start + size : f.length;
  const host::ModuleFunctions* module = TheModule();
  if (!module) return -EIO;
  const auto count = static_cast<std::uint32_t>(end - start);
  std::uint32_t done = 0, result = 0;
  {
    std::lock_guard<std::mutex> hold(f.lock);
    if (!Seek(module, f, start)) return -EIO;
    result = module->WriteFile(f.handle, buf, count, &done);
  }
  if (done > 0 && f.written) {
    std::lock_guard<std::mutex> hold(f.written->lock);
    f.written->ranges.Add(start, start + done);
  }
  if (result != 0 && done == 0) {
    Note("write of " + f.name + " at " + std::to_string(start) + ": the module answered " + ResultText(result));
    return ErrnoOf(result);
  }
  return static_cast<int>(done);
}

int FlushHandle(OpenContentFile& f, const char* what) {
  if (!f.writes) return 0;
  const host::ModuleFunctions* module = TheModule();
  if (!module) return -EIO;
  std::uint32_t result = 0;
  {
    std::lock_guard<std::mutex> hold(f.lock);
    result = module->FlushFileBuffers(f.handle);
  }
  if (result == 0) return 0;
  Note(std::string(what) + " of " + f.name + ": the module's flush answered " + ResultText(result));
  return ErrnoOf(result);
}

// Each close(2) of a descriptor: what failed to go out is the close's error.
int Flush(const char*, fuse_file_info* fi) { return FlushHandle(*Opened(fi), "close"); }

int Fsync(const char*, int, fuse_file_info* fi) { return FlushHandle(*Opened(fi), "fsync"); }

int Release(const char*, fuse_file_info* fi) {
  OpenContentFile* f = Opened(fi);
  if (const host::ModuleFunctions* module = TheModule()) module->CloseFile(f->handle);
  delete f;
  return 0;
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
  MountedContent c;
  if (!Settings().store->Find(NameOf(path), &c)) return -ENOENT;
  if (static_cast<std::uint64_t>(size) == c.length) return 0;
  Note("truncating " + NameOf(path) + " refused: a content's length is its description's");
  return -EPERM;
}

int Refuse(const char* what, const char* path) {
  Note(std::string(what) + " " + path +
       " refused: the mount shows the store's contents, which only a description adds");
  return -EPERM;
}

int Create(const char* path, mode_t, fuse_file_info*) { return Refuse("creating", path); }
int MakeNode(const char* path, mode_t, dev_t) { return Refuse("creating", path); }
int MakeDir(const char* path, mode_t) { return Refuse("creating the folder", path); }
int Unlink(const char* path) { return Refuse("deleting", path); }
int RemoveDir(const char* path) { return Refuse("deleting", path); }
int Rename(const char* from, const char*, unsigned int) { return Refuse("renaming", from); }
int Chmod(const char* path, mode_t, fuse_file_info*) { return Refuse("changing the rights of", path); }
int Chown(const char* path, uid_t, gid_t, fuse_file_info*) { return Refuse("changing the owner of", path); }
int Utimens(const char* path, const timespec*, fuse_file_info*) { return Refuse("changing the times of", path); }

}  // namespace

fuse_operations MountOperations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.flush = Flush;
  ops.fsync = Fsync;
  ops.release = Release;
  ops.truncate = Truncate;
  ops.create = Create;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.rename = Rename;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.utimens = Utimens;
  return ops;
}

}  // namespace orvane_tool
