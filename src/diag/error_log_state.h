// The error log's path, worked out once (diag/error_log.h). Only its own code and the
// test programs' reset (which puts a process back to its state at load) use it.
#pragma once

#include <string>

#include "os/sync.h"

namespace orvane {

// Empty until a call can work the path out; each call tries again until then.
struct ErrorLogPath {
  Mutex mutex;
  std::u16string path;
};

// Made at load and never destroyed.
ErrorLogPath& TheErrorLogPath();

}  // namespace orvane
