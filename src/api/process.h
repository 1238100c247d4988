// The one owner of the process's state. Each layer keeps its own state type (the
// settings in config, ...); this object holds them as members, is the one process-wide
// object the module makes at load, and hands each layer below the part it needs: a
// reference kept by the handle, or a parameter. Nothing below api/ names it.
#pragma once

#include "config/settings.h"

namespace orvane {

struct Process {
  Settings settings;  // zero/empty until the start-up reads the settings file
};

// The module's one instance: made at load and never destroyed, since the completion
// thread may use its parts until the process ends.
Process& TheProcess();

}  // namespace orvane
