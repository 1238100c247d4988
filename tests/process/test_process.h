// A process of the test's own: the module's calls (TheProcess) work on it while it
// lives, and it is torn down when it goes: its completion thread stopped, its pool
// released, its parked entries freed, the log stream closed, the log server address
// put back. Make it after the test's OS layer, so that all of this happens under it.
#pragma once

#include <memory>

#include "api/process.h"

namespace orvane::test {

class ScopedProcess {
 public:
  ScopedProcess();
  // No handle of it may be open.
  ~ScopedProcess();
  ScopedProcess(const ScopedProcess&) = delete;
  ScopedProcess& operator=(const ScopedProcess&) = delete;

  // A new process in place of this one, so the next open starts up afresh (with the
  // settings file the test layer's executable path now points at). False, changing
  // nothing, while a handle is open.
  bool Renew();

  Process& get() { return *process_; }
  Process* operator->() { return process_.get(); }

 private:
  std::unique_ptr<Process> process_;
  Process* before_;
};

}  // namespace orvane::test
