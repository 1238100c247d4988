// The kept answer of LocateAppData (config/app_data.h). Only its own code and the test
// programs' reset (which puts a process back to its state at load) use it.
#pragma once

#include "config/app_data.h"
#include "os/sync.h"

namespace orvane {

struct KeptAppData {
  Mutex mutex;
  AppDataFolder kept;  // source Nowhere until a folder was found
};

// Made at load and never destroyed.
KeptAppData& TheKeptAppData();

}  // namespace orvane
