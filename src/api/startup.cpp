// The process's one-time start-up: settings read, log address chosen, configuration
// lines sent, and the sector size probe of a drive.
#include "api/startup.h"

#include <atomic>
#include <new>

#include "api/process.h"
#include "api/startup_state.h"
#include "cache/block_cache.h"
#include "config/app_data.h"
#include "config/log_port.h"
#include "config/settings_file.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "os/sync.h"
#include "pieces/volume_functions.h"
#include "registry/completion_port.h"

namespace orvane {

namespace {

constexpr char16_t LOG_CHANNEL_NAME[] = u"c:\\temp\\orvane.log";

void SendConfigurationLines(LogClient& log, const Settings& settings) {
  bool small = (settings.writeFlags & WRITE_FLAG_UNBUFFERED_SMALL) != 0;
  bool big = (settings.writeFlags & WRITE_FLAG_UNBUFFERED_BIG) != 0;
  LogPuts(log, 0,
          small && big ? "no_buffering: all"
          : small      ? "no_buffering: small files"
          : big        ? "no_buffering: big files"
                       : "no_buffering: none");
  LogPuts(log, 0, (settings.writeFlags & WRITE_FLAG_WRITE_THROUGH) ? "writethrough: yes" : "writethrough: no");
  LogPrintf(log, 0, "block cache: %u M", static_cast<unsigned>(settings.blockCacheMiB));
}

// Before the channel is named, so that no message goes to the address in force before.
void UseConfiguredLogAddress(StartUpState& state, const Settings& settings) {
  if (settings.logPort == 0) return;
  // Saved only on the first move: a repeated run would otherwise save the configured address as
  // the one to put back.
  if (!state.logAddressMoved) {
    state.logEventBefore = LogServerEventName();
    state.logPortBefore = LogServerPort();
    state.logAddressMoved = true;
  }
  SetLogServerAddress(LogServerEventNameFor(settings.logPort), settings.logPort);
}

// False when memory ran out: then nothing it read is kept as final.
bool RunStartUp(Process& process) {
  StartUpState& state = process.startUp;
  Settings& settings = process.settings;
  BindVolumeFunctions(process.volume);
  // The flag outlives a failed run, so a repeat keeps the port already made.
  if (!state.portMade) {
    MakeCompletionPort(process.completion, process.registry);
    state.portMade = true;
  }
  SetNoFileValues(settings);

  AppDataFolder appData;
  if (LocateAppData(process.appData, &appData) != 0) return false;
  // Having no folder is a final answer, not a failure: the start-up completes with the no-file
  // values, and neither the pool nor the log channel is set up.
  if (appData.source == AppDataSource::Nowhere) return true;
  if (ReadSettingsFile(settings, appData.folder + SETTINGS_IN_APPDATA) != 0) return false;
  // Set up once, and only from a value that was really read.
  BlockCacheSetUp(process.pool, settings.blockCacheMiB);

  UseConfiguredLogAddress(state, settings);
  SetLogChannel(process.log, LOG_CHANNEL_NAME);
  SendConfigurationLines(process.log, settings);
  return true;
}

}  // namespace

std::uint32_t ProbeSectorSize(char16_t drive) {
  OsLayer& os = Os();
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
  // Stands when the query fails or the product is zero or does not fit 32 bits.
  std::uint64_t cluster = 4096;
  if (os.GetClusterGeometry(drive, &sectorsPerCluster, &bytesPerSector) == 0) {
    // Widened before multiplying so that it cannot wrap; 8 sectors of 512 bytes give 4096.
    std::uint64_t product = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    if (product != 0 && product <= 0xFFFFFFFFu) cluster = product;
  }
  const auto base = static_cast<std::uint32_t>(cluster);
  std::uint32_t disk = 0, physical = 0;
  if (os.GetVolumeFirstDisk(drive, &disk) != 0) return base;
  if (os.GetDiskPhysicalSector(disk, &physical) != 0) return base;
  // The piece write-outs align to this unit, so only a sane power of two is taken.
  bool powerOfTwo = physical >= 512 && physical <= 65536 && (physical & (physical - 1)) == 0;
  // The larger unit wins: base 4096 with physical 512 stays 4096, while base 512 with physical
  // 4096 gives 4096.
  return powerOfTwo && physical >= base ? physical : base;
}

// The acquire load pairs with the release store in StartUp, so a caller that sees true also sees
// the settings that run wrote.
bool StartUpCompleted(Process& process) { return process.startUp.done.load(std::memory_order_acquire); }

bool StartUp(Process& process) {
  StartUpState& state = process.startUp;
  if (state.done.load(std::memory_order_acquire)) return true;
  MutexHold guard(state.mutex);
  // Another thread may have finished while this one waited; the mutex already orders its writes,
  // so a relaxed load is enough.
  if (state.done.load(std::memory_order_relaxed)) return true;
  bool complete;
  try {
    complete = RunStartUp(process);
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  if (complete) state.done.store(true, std::memory_order_release);
  return complete;
}

}  // namespace orvane
