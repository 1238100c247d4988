// The host's data folder: its conf\vorn.ini is the settings file and its temp\ holds the
// error log. It is "appdata" beside the host executable, unless the environment
// variable ORVANE_APPDATA names another folder: for hosts that cannot place files
// beside their executable (an interpreter, a program the user did not build).
#pragma once

#include <cstdint>
#include <string>

#include "os/sync.h"

namespace orvane {

extern const char16_t APPDATA_VARIABLE[];      // "ORVANE_APPDATA"
extern const char16_t SETTINGS_IN_APPDATA[];   // "conf\vorn.ini"
extern const char16_t ERROR_LOG_IN_APPDATA[];  // "temp\errlog.log"

enum class AppDataSource {
  Nowhere,      // neither the variable nor a usable executable path
  Environment,  // ORVANE_APPDATA
  Executable,   // "appdata" beside the host executable
};

struct AppDataFolder {
  std::u16string folder;  // module form, ending with a backslash; empty when Nowhere
  AppDataSource source = AppDataSource::Nowhere;
};

// The kept answer of LocateAppData. The process's owner (api/process.h) holds the
// module's, so the settings file and the error log always come from the same folder.
struct KeptAppData {
  Mutex mutex;
  AppDataFolder kept;  // source Nowhere until a folder was found
};

// 0 with the folder, or NOT_ENOUGH_MEMORY. The first answer that names a folder is
// kept in `kept` from then on, and a variable changed later changes nothing. Until
// then each call looks again. An executable path of 260 units or more, or one without
// a backslash, locates nothing.
std::uint32_t LocateAppData(KeptAppData& kept, AppDataFolder* where);

}  // namespace orvane
