// Finding the host's data folder once per process: the environment variable first,
// else "appdata\" beside the executable; the answer is kept for every later open.
#include "config/app_data.h"

#include <new>

#include "os/os.h"
#include "os/sync.h"

namespace orvane {

const char16_t APPDATA_VARIABLE[] = u"ORVANE_APPDATA";
const char16_t SETTINGS_IN_APPDATA[] = u"conf\\vorn.ini";
const char16_t ERROR_LOG_IN_APPDATA[] = u"temp\\errlog.log";

namespace {

constexpr char16_t BESIDE_EXECUTABLE[] = u"appdata\\";
constexpr std::size_t EXECUTABLE_PATH_MAX = 260;  // units, terminator included

// Ends with exactly one backslash: "C:\store\appdata\\" and "C:\store\appdata" both give
// "C:\store\appdata\", a root stays a root.
std::u16string AsFolder(std::u16string path) {
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  path.push_back(u'\\');
  return path;
}

std::uint32_t Look(AppDataFolder* where) {
  OsLayer& os = Os();
  std::u16string path;
  std::uint32_t result = os.GetEnvironmentPath(APPDATA_VARIABLE, &path);
  // A memory shortage must not pass for an unset variable, or the executable's folder would be
  // kept for good.
  if (result == err::NOT_ENOUGH_MEMORY) return result;
  if (result == 0 && !path.empty()) {
    where->folder = AsFolder(std::move(path));
    where->source = AppDataSource::Environment;
    return 0;
  }
  std::u16string exe;
  result = os.GetExecutablePath(&exe);
  if (result == err::NOT_ENOUGH_MEMORY) return result;
  // Returning 0 with `where` untouched means Nowhere, so the next call looks again.
  if (result != 0 || exe.empty() || exe.size() >= EXECUTABLE_PATH_MAX) return 0;
  // The backslash stays in the prefix: C:\bin\host.exe gives C:\bin\appdata\.
  const std::size_t slash = exe.rfind(u'\\');
  if (slash == std::u16string::npos) return 0;
  where->folder = exe.substr(0, slash + 1) + BESIDE_EXECUTABLE;
  where->source = AppDataSource::Executable;
  return 0;
}

}  // namespace

std::uint32_t LocateAppData(KeptAppData& state, AppDataFolder* where) {
  try {
    MutexHold guard(state.mutex);
    if (state.kept.source == AppDataSource::Nowhere) {
      AppDataFolder found;
      if (std::uint32_t result = Look(&found)) return result;
      state.kept = std::move(found);
    }
    *where = state.kept;
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
  return 0;
}

}  // namespace orvane
