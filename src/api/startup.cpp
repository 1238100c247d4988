#include "api/startup.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "api/handle_table.h"
#include "cache/block_cache.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "registry/completion_thread.h"
#include "os/immortal.h"

namespace orvane {

namespace {

constexpr char16_t SETTINGS_FILE[] = u"appdata\\conf\\vorn.ini";
constexpr char16_t SETTINGS_SECTION[] = u"NET";
constexpr char16_t LOG_CHANNEL_NAME[] = u"c:\\temp\\orvane.log";
constexpr std::size_t DESCRIPTION_ROOT_MAX = 258;
constexpr std::uint64_t SMALL_SIZE_MAX_KIB = 65536;

struct StartUpState {
  std::mutex mutex;  // held for the whole start-up, so concurrent first opens wait
  std::atomic<bool> done{false};
  bool portMade = false;
};

StartUpState& TheStartUpState() {
  return Immortal<StartUpState>();
}

void MakeCompletionPort(Settings& settings) {
  OsHandle port = OS_INVALID_HANDLE;
  if (Os().CreateCompletionPort(&port) != 0) {
    settings.completionPort = OS_INVALID_HANDLE;
    return;
  }
  settings.completionPort = port;
  if (Os().StartThread(CompletionThreadMain, nullptr) != 0) {
    Os().CloseHandle(port);
    settings.completionPort = OS_INVALID_HANDLE;
  }
}

// The values for a process whose settings file cannot even be located.
void SetNoFileValues(Settings& settings) {
  settings.descriptionRoot.clear();
  settings.sparse = 0;
  settings.blockCacheMiB = 0;
  settings.fileCacheLimit = 512;
  settings.writeFlags = 5;
  settings.smallFileBytes = 0;
  settings.readThrottle = 0;
  settings.writeThrottle = 0;
  settings.descriptionKey = DEFAULT_DESCRIPTION_KEY;
}

std::uint32_t SmallFileBytes(std::uint32_t kib) {
  std::uint64_t value = std::max<std::uint64_t>(kib, 8);
  return static_cast<std::uint32_t>(std::min(value, SMALL_SIZE_MAX_KIB) * 1024);
}

// 0, or NOT_ENOUGH_MEMORY: a value that could not be read must not pass for the default.
std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file) {
  OsLayer& os = Os();
  std::uint32_t failure = 0;
  auto integer = [&](const char16_t* key, std::int32_t fallback) {
    std::uint32_t value = static_cast<std::uint32_t>(fallback);
    if (std::uint32_t result = os.ReadProfileInt(file, SETTINGS_SECTION, key, fallback, &value)) failure = result;
    return value;
  };
  auto text = [&](const char16_t* key, std::size_t capacity) {
    std::u16string value;
    if (std::uint32_t result = os.ReadProfileString(file, SETTINGS_SECTION, key, u"", capacity, &value))
      failure = result;
    return value;
  };
  settings.descriptionRoot = text(u"cf", DESCRIPTION_ROOT_MAX + 1);
  if (settings.descriptionRoot.size() > DESCRIPTION_ROOT_MAX) settings.descriptionRoot.resize(DESCRIPTION_ROOT_MAX);
  settings.sparse = static_cast<std::int32_t>(integer(u"sparse", 1));
  settings.blockCacheMiB = static_cast<std::int32_t>(integer(u"blockcache", 128));
  if (failure != 0) return failure;  // the pool is set up once, from the real value only

  BlockCacheSetUp(settings.blockCacheMiB);

  settings.fileCacheLimit = static_cast<std::int32_t>(integer(u"filecache", 256));
  settings.writeFlags = integer(u"writeflags", 5);
  settings.smallFileBytes = SmallFileBytes(integer(u"smallsize", 2048));
  settings.readThrottle = integer(u"read_time", 100);
  settings.writeThrottle = integer(u"write_time", 100);
  std::u16string key = text(u"desckey", 64);
  if (!ParseDescriptionKey(key, &settings.descriptionKey)) settings.descriptionKey = DEFAULT_DESCRIPTION_KEY;
  return failure;
}

void SendConfigurationLines(const Settings& settings) {
  bool small = (settings.writeFlags & WRITE_FLAG_UNBUFFERED_SMALL) != 0;
  bool big = (settings.writeFlags & WRITE_FLAG_UNBUFFERED_BIG) != 0;
  LogPuts(0, small && big ? "no_buffering: all"
             : small      ? "no_buffering: small files"
             : big        ? "no_buffering: big files"
                          : "no_buffering: none");
  LogPuts(0, (settings.writeFlags & WRITE_FLAG_WRITE_THROUGH) ? "writethrough: yes" : "writethrough: no");
  LogPrintf(0, "block cache: %u M", static_cast<unsigned>(settings.blockCacheMiB));
}

// False when memory ran out: then nothing it read is kept as final.
bool RunStartUp(StartUpState& state) {
  Settings& settings = TheSettings();
  BindVolumeFunctions();
  if (!state.portMade) {
    MakeCompletionPort(settings);
    state.portMade = true;
  }
  SetNoFileValues(settings);

  std::u16string exe;
  const std::uint32_t located = Os().GetExecutablePath(&exe);
  if (located == err::NOT_ENOUGH_MEMORY) return false;
  if (located != 0 || exe.empty()) return true;
  std::size_t slash = exe.rfind(u'\\');
  if (slash == std::u16string::npos) return true;
  if (ReadSettingsFile(settings, exe.substr(0, slash + 1) + SETTINGS_FILE) != 0) return false;

  SetLogChannel(LOG_CHANNEL_NAME);
  SendConfigurationLines(settings);
  return true;
}

}  // namespace

std::uint32_t ProbeSectorSize(char16_t drive) {
  OsLayer& os = Os();
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
  std::uint64_t cluster = 4096;
  if (os.GetClusterGeometry(drive, &sectorsPerCluster, &bytesPerSector) == 0) {
    std::uint64_t product = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    if (product != 0 && product <= 0xFFFFFFFFu) cluster = product;
  }
  const auto base = static_cast<std::uint32_t>(cluster);
  std::uint32_t disk = 0, physical = 0;
  if (os.GetVolumeFirstDisk(drive, &disk) != 0) return base;
  if (os.GetDiskPhysicalSector(disk, &physical) != 0) return base;
  // The write-out routines align to this unit, so only a sane power of two is taken.
  bool powerOfTwo = physical >= 512 && physical <= 65536 && (physical & (physical - 1)) == 0;
  return powerOfTwo && physical >= base ? physical : base;
}

bool StartUpCompleted() { return TheStartUpState().done.load(std::memory_order_acquire); }

bool StartUp() {
  StartUpState& state = TheStartUpState();
  if (state.done.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.done.load(std::memory_order_relaxed)) return true;
  bool complete;
  try {
    complete = RunStartUp(state);
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  if (complete) state.done.store(true, std::memory_order_release);
  return complete;
}

bool TestResetStartUp() {
  StartUpState& state = TheStartUpState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (OpenHandleCount() != 0) return false;
  state.done.store(false);
  // Back to the values of a process that has not started up yet.
  Settings& settings = TheSettings();
  settings.descriptionRoot.clear();
  settings.sparse = settings.blockCacheMiB = settings.fileCacheLimit = 0;
  settings.writeFlags = settings.smallFileBytes = settings.readThrottle = settings.writeThrottle = 0;
  settings.descriptionKey = DescriptionKey{};
  BlockCacheTestReset();
  ClearLogChannel();
  return true;
}

}  // namespace orvane
