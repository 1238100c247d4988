// Files and folders. Win32 access, disposition and flag bits become open(2) flags;
// share modes have no POSIX counterpart and are ignored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/file_io.h"
#include "os/posix/file_object.h"
#include "os/posix/paths.h"

namespace orvane::posix {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, 0644 as a rule
constexpr mode_t NEW_FOLDER_MODE = 0755;
constexpr std::uint32_t ATTRIBUTE_READONLY = 0x01;

constexpr std::uint64_t FILETIME_OF_1970 = 116444736000000000ull;  // 1601 to 1970 in 100 ns
constexpr std::uint64_t FILETIME_UNITS_PER_SECOND = 10000000ull;

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file opened only for reading does not have its access time kept, as Windows does not
// keep it by default: each read then skips the kernel's clock read and its weighing of
// the times (a few percent of a 4 KiB read). Files the process does not own refuse the
// flag; after the first refusal it is not asked for again.
std::atomic<bool> g_accessTimesKeptRefused{false};

// `*used` gets the flags of the open that answered, O_NOATIME or not.
int OpenReadingWithoutAccessTimes(const char* path, int flags, int* used) {
  *used = flags;
  if ((flags & (O_ACCMODE | O_CREAT)) != O_RDONLY || g_accessTimesKeptRefused.load(std::memory_order_relaxed))
    return OpenRetrying(path, flags, NEW_FILE_MODE);
  *used = flags | O_NOATIME;
  const int fd = OpenRetrying(path, flags | O_NOATIME, NEW_FILE_MODE);
  if (fd >= 0 || errno != EPERM) return fd;
  g_accessTimesKeptRefused.store(true, std::memory_order_relaxed);
  *used = flags;
  return OpenRetrying(path, flags, NEW_FILE_MODE);
}

// O_DIRECT is asked for after the open: a file system that refuses it refuses the
// fcntl, and the file stays buffered. (An open with O_DIRECT|O_CREAT that is refused
// has already created the file, which would spoil CREATE_NEW's retry.)
void TryUnbuffered(int fd, int statusFlags) { ::fcntl(fd, F_SETFL, statusFlags | O_DIRECT); }

std::uint32_t OpenFlags(std::uint32_t access, std::uint32_t disposition, std::uint32_t flags, int* openFlags) {
  using namespace fileopen;
  const bool read = (access & (GENERIC_READ_ACCESS | GENERIC_ALL_ACCESS)) != 0;
  const bool write = (access & (GENERIC_WRITE_ACCESS | GENERIC_ALL_ACCESS)) != 0;
  int result = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW: result |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: result |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: result |= O_CREAT; break;
    default: return err::INVALID_PARAMETER;
  }
  if (flags & FLAG_WRITE_THROUGH) result |= O_DSYNC;
  if (flags & FLAG_OPEN_REPARSE_POINT) result |= O_NOFOLLOW;
  // A FIFO's open waits for its other end; without waiting the file is seen and refused.
  result |= O_NONBLOCK;
  *openFlags = result;
  return 0;
}

std::uint32_t FileTimeToTimespec(std::uint64_t fileTime, timespec* time) {
  if (fileTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return err::INVALID_PARAMETER;
  std::int64_t units = static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(FILETIME_OF_1970);
  std::int64_t perSecond = static_cast<std::int64_t>(FILETIME_UNITS_PER_SECOND);
  std::int64_t seconds = units / perSecond;
  std::int64_t rest = units % perSecond;
  if (rest < 0) {  // before 1970: round the seconds down, keep the nanoseconds positive
    rest += perSecond;
    --seconds;
  }
  time->tv_sec = static_cast<time_t>(seconds);
  time->tv_nsec = static_cast<long>(rest * 100);
  return 0;
}

// Why an open that the system refused did not open: a link where none is followed, or
// an entry that is no regular file (a FIFO without a reader, a socket), or the system's
// own reason.
std::uint32_t OpenError(int error, const std::string& native, int openFlags) {
  struct stat info;
  if (error == ELOOP && (openFlags & O_NOFOLLOW) && ::lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return err::STOPPED_ON_SYMLINK;
  if (error == ENXIO || error == EOPNOTSUPP) {
    const int found = (openFlags & O_NOFOLLOW) ? ::lstat(native.c_str(), &info) : ::stat(native.c_str(), &info);
    if (found == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return err::INVALID_FUNCTION;
  }
  return PathError(error, native);
}

// Reads and writes wait again once the file is known to be a regular one. F_SETFL
// sets only the file status flags (append, async, direct, no-atime, non-blocking), and
// of those an open here takes no other than the ones in `openedWith`: set from what the
// open was given, they need not be asked of the kernel first, one call fewer per open.
bool ClearNonBlocking(int fd, int openedWith) { return ::fcntl(fd, F_SETFL, openedWith & ~O_NONBLOCK) == 0; }

}  // namespace

std::uint32_t PosixOs::OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition, std::uint32_t flags, OsHandle* file) {
  *file = OS_INVALID_HANDLE;
  int openFlags = 0;
  if (std::uint32_t result = OpenFlags(access, disposition, flags, &openFlags)) return result;
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;

  int openedWith = openFlags;
  int fd = OpenReadingWithoutAccessTimes(native.c_str(), openFlags, &openedWith);
  if (fd < 0) {
    if (errno == EEXIST && disposition == fileopen::CREATE_NEW) return code::FILE_EXISTS;
    return OpenError(errno, native, openFlags);
  }
  // A folder opens for reading on POSIX; CreateFileW refuses it without backup semantics.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return err::ACCESS_DENIED;
  }
  // A FIFO, device or socket: reads from it may never end or never mean a file's bytes.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return err::INVALID_FUNCTION;
  }
  if (!ClearNonBlocking(fd, openedWith)) {
    const std::uint32_t result = LastError();
    ::close(fd);
    return result;
  }
  if (flags & fileopen::FLAG_NO_BUFFERING) TryUnbuffered(fd, openedWith & ~O_NONBLOCK);

  const bool waitsForDisk = (flags & (fileopen::FLAG_NO_BUFFERING | fileopen::FLAG_WRITE_THROUGH)) != 0;
  std::shared_ptr<FileObject> object =
      NewObject<FileObject>(fd, (openFlags & O_ACCMODE) != O_RDONLY, (flags & fileopen::FLAG_OVERLAPPED) != 0,
                            waitsForDisk, info.st_dev, info.st_ino);
  if (!object) {
    ::close(fd);
    return err::NOT_ENOUGH_MEMORY;
  }
  return AddObject(std::move(object), file);
}

std::uint32_t PosixOs::Read(OsHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  return TransferAtPointer(f->fd(), buffer, count, false, done);
}

std::uint32_t PosixOs::Write(OsHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  return TransferAtPointer(f->fd(), const_cast<void*>(buffer), count, true, done, f->WriteStep());
}

std::uint32_t PosixOs::ReadAt(OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                              std::uint32_t* done) {
  *done = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  return f->TransferAt(offset, buffer, count, false, done);
}

std::uint32_t PosixOs::WriteAt(OsHandle file, std::uint64_t offset, const void* buffer, std::uint32_t count,
                               std::uint32_t* done) {
  *done = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  return f->TransferAt(offset, const_cast<void*>(buffer), count, true, done);
}

std::uint32_t PosixOs::SetFilePointer(OsHandle file, std::uint64_t offset) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return code::NEGATIVE_SEEK;
  return ::lseek(f->fd(), static_cast<off_t>(offset), SEEK_SET) < 0 ? LastError() : 0;
}

std::uint32_t PosixOs::SetEndOfFile(OsHandle file) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  off_t position = ::lseek(f->fd(), 0, SEEK_CUR);
  if (position < 0) return LastError();
  return ::ftruncate(f->fd(), position) != 0 ? LastError() : 0;
}

std::uint32_t PosixOs::GetFileSize(OsHandle file, std::uint64_t* size) {
  *size = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  struct stat info;
  if (::fstat(f->fd(), &info) != 0) return LastError();
  *size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

std::uint32_t PosixOs::GetFileAttributesOf(OsHandle file, std::uint32_t* attributes) {
  *attributes = 0;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  struct stat info;
  if (::fstat(f->fd(), &info) != 0) return LastError();
  // A new file on NTFS carries the archive bit; POSIX files are never sparse in this view.
  std::uint32_t result = S_ISDIR(info.st_mode) ? fileopen::ATTRIBUTE_DIRECTORY : fileopen::ATTRIBUTE_ARCHIVE;
  if ((info.st_mode & 0222) == 0) result |= ATTRIBUTE_READONLY;
  *attributes = result;
  return 0;
}

std::uint32_t PosixOs::GetPathAttributes(const std::u16string& path, std::uint32_t* attributes) {
  *attributes = 0;
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return PathError(errno, native);
  if (S_ISLNK(info.st_mode)) {
    *attributes = fileopen::ATTRIBUTE_REPARSE_POINT;
  } else {
    *attributes = S_ISDIR(info.st_mode) ? fileopen::ATTRIBUTE_DIRECTORY : fileopen::ATTRIBUTE_ARCHIVE;
    if ((info.st_mode & 0222) == 0) *attributes |= ATTRIBUTE_READONLY;
  }
  return 0;
}

std::uint32_t PosixOs::SetFileAttributesAt(const std::u16string& path, std::uint32_t attributes) {
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) return PathError(errno, native);
  // Only the read-only bit has a POSIX meaning: no write permission for anyone.
  mode_t mode = info.st_mode & 07777;
  mode_t wanted = mode;
  if (attributes & ATTRIBUTE_READONLY) {
    wanted = mode & ~mode_t(0222);
  } else if ((mode & 0222) == 0) {
    wanted = mode | S_IWUSR;
  }
  if (wanted == mode) return 0;
  return ::chmod(native.c_str(), wanted) != 0 ? PathError(errno, native) : 0;
}

std::uint32_t PosixOs::SetLastWriteTime(OsHandle file, std::uint64_t fileTime) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  // As with SetFileTime, 0 (and all ones) leaves the time as it is.
  if (fileTime == 0 || fileTime == ~std::uint64_t(0)) return 0;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last access stays
  if (std::uint32_t result = FileTimeToTimespec(fileTime, &times[1])) return result;
  return ::futimens(f->fd(), times) != 0 ? LastError() : 0;
}

std::uint32_t PosixOs::SetValidData(OsHandle file, std::uint64_t length) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  struct stat info;
  if (::fstat(f->fd(), &info) != 0) return LastError();
  // SetFileValidData never moves the end of the file.
  if (length > static_cast<std::uint64_t>(info.st_size)) return err::INVALID_PARAMETER;
  if (length == 0) return 0;
  // Allocating the blocks spares later writes the allocation, which is what a valid-data
  // mark buys on NTFS; unwritten extents read as zeros.
  off_t size = static_cast<off_t>(length);
  if (::fallocate(f->fd(), 0, 0, size) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return LastError();
  int error = ::posix_fallocate(f->fd(), 0, size);
  return error != 0 ? Win32FromErrno(error) : 0;
}

std::uint32_t PosixOs::SetEndOfFileInfo(OsHandle file, std::uint64_t size) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return err::INVALID_PARAMETER;
  return ::ftruncate(f->fd(), static_cast<off_t>(size)) != 0 ? LastError() : 0;
}

std::uint32_t PosixOs::CreateFolder(const std::u16string& path) {
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  if (::mkdir(native.c_str(), NEW_FOLDER_MODE) == 0) return 0;
  // CreateDirectoryW says "path not found" for any missing level, even the last parent.
  if (errno == ENOENT) return err::PATH_NOT_FOUND;
  return LastError();
}

// fdatasync: the bytes and the size, which reading them back needs, without the times,
// whose journal commit would double the cost of each sync on most file systems.
std::uint32_t PosixOs::SyncFile(OsHandle file) {
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  int result;
  do {
    result = ::fdatasync(f->fd());
  } while (result != 0 && errno == EINTR);
  return result != 0 ? LastError() : 0;
}

// stat(2), not an open: a path another program made a FIFO would block an open.
std::uint32_t PosixOs::GetLinkCount(const std::u16string& path, OsHandle file, std::uint32_t* links) {
  *links = 0;
  struct stat info;
  if (IsValidHandle(file)) {
    Ref<FileObject> f = Find<FileObject>(file);
    if (!f) return err::INVALID_HANDLE;
    if (::fstat(f->fd(), &info) != 0) return LastError();
  } else {
    std::string native;
    if (std::uint32_t result = NativePath(path, &native)) return result;
    if (::stat(native.c_str(), &info) != 0) return PathError(errno, native);
  }
  *links = static_cast<std::uint32_t>(info.st_nlink);
  return 0;
}

// One stat(2): the identity was taken when the file was opened.
std::uint32_t PosixOs::IsFileAtPath(OsHandle file, const std::u16string& path, bool* same) {
  *same = false;
  Ref<FileObject> f = Find<FileObject>(file);
  if (!f) return err::INVALID_HANDLE;
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : PathError(errno, native);
  *same = info.st_dev == f->device() && info.st_ino == f->inode() && f->inode() != 0;
  return 0;
}

// A name held by an open file can be taken over at once: unlink and rename do not wait.
std::uint32_t PosixOs::OpenFilesHoldNames(bool* hold) {
  *hold = false;
  return 0;
}

// A new file's name lives in its folder: only a sync of the folder makes it durable.
std::uint32_t PosixOs::SyncFolder(const std::u16string& path) {
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  int fd = OpenRetrying(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return PathError(errno, native);
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  std::uint32_t code = result != 0 ? LastError() : 0;
  ::close(fd);
  return code;
}

std::uint32_t PosixOs::AppendToFile(const std::u16string& path, const void* data, std::uint32_t count) {
  std::string native;
  if (std::uint32_t result = NativePath(path, &native)) return result;
  int fd = OpenRetrying(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return errno == ENOENT ? err::PATH_NOT_FOUND : LastError();
  std::uint32_t written = 0;
  std::uint32_t result = TransferAtPointer(fd, const_cast<void*>(data), count, true, &written);
  if (result == 0 && written != count) result = err::WRITE_FAULT;
  if (::close(fd) != 0 && result == 0 && errno != EINTR) result = LastError();
  return result;
}

}  // namespace orvane::posix
