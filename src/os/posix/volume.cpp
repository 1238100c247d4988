// Volumes. POSIX has no drive letters and no numbered physical drives, so the three
// questions asked of them fail; the unbuffered unit of a folder is asked directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "os/posix/backend.h"
#include "os/posix/errors.h"
#include "os/posix/paths.h"

namespace orvane::posix {

namespace {

constexpr std::uint32_t DEFAULT_IO_UNIT = 512;

// The kernel's struct statx up to the direct-I/O alignment, which the C library's
// headers may not know yet (Linux 6.1).
struct KernelStatx {
  std::uint32_t mask;
  std::uint32_t blksize;
  std::uint64_t attributes;
  std::uint32_t nlink, uid, gid;
  std::uint16_t mode, spare0;
  std::uint64_t ino, size, blocks, attributesMask;
  struct {
    std::int64_t sec;
    std::uint32_t nsec;
    std::int32_t reserved;
  } atime, btime, ctime, mtime;
  std::uint32_t rdevMajor, rdevMinor, devMajor, devMinor;
  std::uint64_t mountId;
  std::uint32_t dioMemAlign, dioOffsetAlign;
  std::uint64_t spare[12];
};
static_assert(sizeof(KernelStatx) == 256, "struct statx is 256 bytes");
constexpr unsigned STATX_DIO_ALIGNMENT = 0x2000;  // STATX_DIOALIGN

// 0, the alignment O_DIRECT needs on the folder's file system (0 when the file system
// does not say or the kernel is older), or the Win32 code of a failure.
std::uint32_t DirectIoAlignment(const std::string& folder, std::uint32_t* alignment, dev_t* device) {
  *alignment = 0;
  *device = 0;
#ifdef SYS_statx
  KernelStatx info{};
  if (::syscall(SYS_statx, AT_FDCWD, folder.c_str(), 0, STATX_DIO_ALIGNMENT, &info) == 0) {
    *device = makedev(info.devMajor, info.devMinor);
    if (info.mask & STATX_DIO_ALIGNMENT)
      *alignment = info.dioOffsetAlign > info.dioMemAlign ? info.dioOffsetAlign : info.dioMemAlign;
    return 0;
  }
  if (errno != ENOSYS) return errno == ENOENT ? err::PATH_NOT_FOUND : LastError();
#endif
  struct stat plain;
  if (::stat(folder.c_str(), &plain) != 0) return errno == ENOENT ? err::PATH_NOT_FOUND : LastError();
  *device = plain.st_dev;
  return 0;
}

// The logical block size of the device under a file system, or 0: the queue of a
// whole disk, or of the disk that holds a partition.
std::uint32_t LogicalBlockSize(dev_t device) {
  if (major(device) == 0) return 0;  // tmpfs, overlay and other file systems without a device
  const char* const places[] = {"queue/logical_block_size", "../queue/logical_block_size"};
  for (const char* place : places) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major(device), minor(device), place);
    if (std::FILE* file = std::fopen(path, "re")) {
      unsigned size = 0;
      bool read = std::fscanf(file, "%u", &size) == 1;
      std::fclose(file);
      if (read && size != 0) return size;
    }
  }
  return 0;
}

std::uint32_t PowerOfTwoAtLeast(std::uint32_t value) {
  std::uint32_t unit = DEFAULT_IO_UNIT;
  while (unit < value && unit < 0x80000000u) unit <<= 1;
  return unit;
}

}  // namespace

std::uint32_t PosixOs::GetClusterGeometry(char16_t drive, std::uint32_t* sectorsPerCluster,
                                          std::uint32_t* bytesPerSector) {
  *sectorsPerCluster = 0;
  *bytesPerSector = 0;
  return err::PATH_NOT_FOUND;
}

std::uint32_t PosixOs::GetVolumeFirstDisk(char16_t drive, std::uint32_t* diskNumber) {
  *diskNumber = 0;
  return err::PATH_NOT_FOUND;
}

std::uint32_t PosixOs::GetDiskPhysicalSector(std::uint32_t diskNumber, std::uint32_t* bytesPerPhysicalSector) {
  *bytesPerPhysicalSector = 0;
  return err::PATH_NOT_FOUND;
}

// At least 512 and a power of two, as sector sizes are on Windows.
std::uint32_t PosixOs::GetFolderIoUnit(const std::u16string& folder, std::uint32_t* unit) {
  *unit = 0;
  std::string native;
  if (std::uint32_t result = NativePath(folder, &native)) return result;
  std::uint32_t alignment = 0;
  dev_t device = 0;
  if (std::uint32_t result = DirectIoAlignment(native, &alignment, &device)) return result;
  if (alignment == 0) alignment = LogicalBlockSize(device);
  *unit = PowerOfTwoAtLeast(alignment);
  return 0;
}

}  // namespace orvane::posix
