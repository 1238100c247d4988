// The one owner of the process's state. Each layer keeps its own state type (the
// settings in config, ...); this object holds them as members, is the one process-wide
// object the module makes at load, and hands each layer below the part it needs: a
// reference kept by the handle, or a parameter. Nothing below api/ names it.
#pragma once

#include "api/startup_state.h"
#include "cache/block_cache.h"
#include "config/settings.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"
#include "registry/content_registry.h"

namespace orvane {

// Members are destroyed in reverse order: what a later member uses comes first.
struct Process {
  StartUpState startUp;
  Settings settings;  // zero/empty until the start-up reads the settings file
  BlockPool pool;     // not set up until the start-up
  ContentRegistry registry;
  VolumeSupport volume;       // bound by the start-up
  CompletionPort completion;  // its thread expires `registry`'s parked entries
};

// The module's one instance: made at load and never destroyed, since the completion
// thread may use its parts until the process ends.
Process& TheProcess();

}  // namespace orvane
