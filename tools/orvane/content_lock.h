// One writer at a time per content: an advisory lock on a file beside the content's
// description, held with the system's file locking until the lock object goes away.
// The module takes no such lock; only tools that take it are kept apart.
#pragma once

#include <cstdint>
#include <string>

namespace orvane_tool {

class ContentLock {
 public:
  enum Mode { SHARED, EXCLUSIVE };

  ContentLock() = default;
  ContentLock(const ContentLock&) = delete;
  ContentLock& operator=(const ContentLock&) = delete;
  ~ContentLock() { Release(); }

  // The lock file of a description file.
  static std::string LockFileOf(const std::string& descriptionFile);

  // Takes the lock. When another process holds it: false with `busy` set if `wait` is
  // false; else `onWait` is called once and the call waits. False with `problem` set
  // when the lock file cannot be made or locked.
  bool Acquire(const std::string& lockFile, Mode mode, bool wait, void (*onWait)(const std::string& lockFile),
               bool* busy, std::string* problem);
  void Release();
  bool Held() const { return handle_ != INVALID; }

 private:
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t handle_ = INVALID;
};

}  // namespace orvane_tool
