// Stands in for the module's process (src/api/module_process.cpp) in the test programs.
#include "process/test_process.h"

#include "api/handle_table.h"

namespace orvane {

namespace {

Process* current = nullptr;

}  // namespace

// The process of the innermost ScopedProcess. A program that calls the module outside
// any (a benchmark run, the exports' unload) gets one made on first use and kept.
Process& TheProcess() {
  if (current) return *current;
  static Process* unscoped = new Process();
  return *unscoped;
}

namespace test {

ScopedProcess::ScopedProcess() : process_(std::make_unique<Process>()), before_(current) { current = process_.get(); }

ScopedProcess::~ScopedProcess() {
  process_.reset();
  current = before_;
}

bool ScopedProcess::Renew() {
  if (OpenHandleCount(process_->handles) != 0) return false;
  process_.reset();
  process_ = std::make_unique<Process>();
  current = process_.get();
  return true;
}

}  // namespace test
}  // namespace orvane
