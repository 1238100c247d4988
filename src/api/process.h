// The one owner of the process's state. Each layer keeps its own state type (the
// settings in config, the pool in cache, the registry in registry, ...); this object
// holds them as members, and hands each layer below the part it needs: a reference kept
// by the handle (OpenHandle::process, HandlePieces, WriteBack) or a parameter. Nothing
// below api/ names it.
#pragma once

#include "api/handle_table.h"
#include "api/startup_state.h"
#include "cache/block_cache.h"
#include "config/app_data.h"
#include "config/settings.h"
#include "diag/error_log.h"
#include "diag/log_client.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"
#include "registry/content_registry.h"

namespace orvane {

// Members are destroyed in reverse order: what a later member uses comes first.
struct Process {
  Process() noexcept = default;
  // Only a test's process is ever torn down: its thread stops, its pool and entries go,
  // and the log server address is put back to the one before its logport setting.
  // No handle of it may be open.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  StartUpState startUp;
  Settings settings;  // zero/empty until the start-up reads the settings file
  KeptAppData appData;
  LogClient log;
  ErrorLog errorLog{appData};
  BlockPool pool;  // not set up until the start-up
  ContentRegistry registry;
  VolumeSupport volume;       // bound by the start-up
  CompletionPort completion;  // its thread expires `registry`'s parked entries
  HandleTable handles;
};

// The process the calls work on. In the module (module_process.cpp) its one instance,
// made at load and never destroyed, since the completion thread may use its parts until
// the process ends; a test program defines it as the process its test made.
Process& TheProcess();

}  // namespace orvane
