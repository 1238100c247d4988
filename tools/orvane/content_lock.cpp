/*
 * Implements the lock twice, on LockFileEx for Windows and on flock elsewhere, with the same
 * steps. Acquire drops what the object holds, opens or creates the lock file, tries without
 * blocking, and only on contention reports busy or calls onWait and blocks. The open handle is the
 * lock: it is stored after locking succeeds and closed by Release, so failure paths close it
 * themselves.
 */
#include "content_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orvane_tool {

std::string ContentLock::LockFileOf(const std::string& descriptionFile) { return descriptionFile + ".lock"; }

#ifdef _WIN32

bool ContentLock::Acquire(const std::string& lockFile, Mode mode, bool wait,
                          void (*onWait)(const std::string& lockFile), bool* busy, std::string* problem) {
  *busy = false;
  Release();
  // Full sharing lets other processes open the same file, so they meet at the lock and not at a
  // failed open.
  HANDLE file = CreateFileW(std::filesystem::u8path(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *problem = "cannot open the lock file " + lockFile + ": system error " + std::to_string(GetLastError());
    return false;
  }
  const DWORD exclusive = mode == EXCLUSIVE ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  OVERLAPPED at{};
  // The locked range is one byte at offset 0; tools exclude each other only if they lock the same
  // range.
  if (!LockFileEx(file, exclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(file);
      *problem = "cannot lock " + lockFile + ": system error " + std::to_string(error);
      return false;
    }
    if (!wait) {
      CloseHandle(file);
      *busy = true;
      return false;
    }
    if (onWait) onWait(lockFile);
    OVERLAPPED again{};
    if (!LockFileEx(file, exclusive, 0, 1, 0, &again)) {
      const DWORD failed = GetLastError();
      CloseHandle(file);
      *problem = "cannot lock " + lockFile + ": system error " + std::to_string(failed);
      return false;
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void ContentLock::Release() {
  if (handle_ == INVALID) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing drops the lock
  handle_ = INVALID;
}

#else

bool ContentLock::Acquire(const std::string& lockFile, Mode mode, bool wait,
                          void (*onWait)(const std::string& lockFile), bool* busy, std::string* problem) {
  *busy = false;
  Release();
  // O_CLOEXEC matters because a flock lock belongs to the open file description: a program started
  // with an inherited copy would keep the lock after Release.
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *problem = "cannot open the lock file " + lockFile + ": " + std::strerror(errno);
    return false;
  }
  const int kind = mode == EXCLUSIVE ? LOCK_EX : LOCK_SH;
  if (flock(fd, kind | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      *problem = "cannot lock " + lockFile + ": " + std::strerror(errno);
      // The message is built before close, which may overwrite errno.
      close(fd);
      return false;
    }
    if (!wait) {
      close(fd);
      *busy = true;
      return false;
    }
    if (onWait) onWait(lockFile);
    int rc;
    // A signal can interrupt the blocking wait; only that error is retried.
    while ((rc = flock(fd, kind)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      *problem = "cannot lock " + lockFile + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
  }
  handle_ = fd;
  return true;
}

void ContentLock::Release() {
  if (handle_ == INVALID) return;
  close(static_cast<int>(handle_));  // closing drops the lock
  handle_ = INVALID;
}

#endif

}  // namespace orvane_tool
