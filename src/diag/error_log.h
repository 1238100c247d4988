// The error log: one line per failed file operation, appended to temp\errlog.log in
// the host's data folder ("appdata" beside the host executable, or the folder that
// ORVANE_APPDATA names; config/app_data.h), whether or not a log server runs. The file is opened, appended to and
// closed on every call, so it can be read or removed while the module runs; the folder is never created.
#pragma once

#include <string>

#include "config/app_data.h"
#include "os/sync.h"

namespace orvane {

// One error log: its path, worked out once from the data folder, and the lock of its
// appends. The process's owner (api/process.h) holds the module's; a test makes its own.
struct ErrorLog {
  explicit ErrorLog(KeptAppData& dataFolder) noexcept : appData(dataFolder) {}
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  KeptAppData& appData;  // where the data folder is found
  Mutex mutex;           // over `path`
  std::u16string path;   // empty until a call can work it out; each call tries again until then
  Mutex appending;       // serialises the appends of the process (see ErrorLogAppend)
};

// Appends "hh:mm:ss<TAB><message><CR LF>" as UTF-8 (each line feed of the message
// becomes CR LF as well). Every failure is silent. Each line is one append, so lines
// of two threads or processes never interleave.
void ErrorLogAppend(ErrorLog& log, const std::u16string& message);
// A line about a file: its path (module form) as the system writes paths, backslashes
// on Windows and slashes elsewhere, then the message.
void ErrorLogAppend(ErrorLog& log, const std::u16string& path, const std::u16string& message);

}  // namespace orvane
