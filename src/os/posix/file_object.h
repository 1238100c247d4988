// An open file: its descriptor, how it was opened, and the completion port it is tied
// to, if any.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "os/posix/objects.h"
#include "os/posix/port_object.h"

namespace orvane::posix {

struct PortBinding {
  std::shared_ptr<PortObject> port;  // null when the file is tied to none
  std::uintptr_t key = 0;
};

class FileObject final : public Object {
 public:
  static constexpr ObjectKind KIND = ObjectKind::File;

  // `waitsForDisk`: opened unbuffered or write-through, so a write may wait for the device.
  FileObject(int fd, bool writable, bool overlapped, bool waitsForDisk = false, dev_t device = 0, ino_t inode = 0)
      : Object(KIND),
        fd_(fd),
        writable_(writable),
        overlapped_(overlapped),
        waitsForDisk_(waitsForDisk),
        device_(device),
        inode_(inode) {}
  ~FileObject() override { ::close(fd_); }

  int fd() const { return fd_; }
  bool writable() const { return writable_; }
  bool overlapped() const { return overlapped_; }
  bool waitsForDisk() const { return waitsForDisk_; }
  // The file's identity when it was opened (0 and 0 when not known).
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // The longest system call a write on this file makes.
  std::uint32_t WriteStep() const;

  // A positioned transfer (TransferAt). On a handle opened without FLAG_OVERLAPPED the
  // file pointer then stands after the bytes moved, as Windows leaves it.
  std::uint32_t TransferAt(std::uint64_t offset, void* buffer, std::uint32_t count, bool write, std::uint32_t* done);

  // A file is tied to one port once, as on Windows: INVALID_PARAMETER the second time.
  std::uint32_t Associate(std::shared_ptr<PortObject> port, std::uintptr_t key);
  PortBinding Binding() const;

 private:
  const int fd_;
  const bool writable_;
  const bool overlapped_;
  const bool waitsForDisk_;
  const dev_t device_;
  const ino_t inode_;
  mutable std::mutex mutex_;
  PortBinding binding_;
  // Set once the file is tied, so the many operations on untied files skip the lock.
  std::atomic<bool> tied_{false};
};

}  // namespace orvane::posix
