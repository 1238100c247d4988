// Appending one line to the error log: the path worked out once under the lock, the
// file opened, written in text form and closed each time.
#include "diag/error_log.h"

#include <cstdio>

#include "base/strings.h"
#include "config/app_data.h"
#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

// Worked out under the lock, so concurrent first calls agree and ask the system once.
std::u16string LogFilePath(ErrorLog& state) {
  MutexHold guard(state.mutex);
  if (state.path.empty()) {
    AppDataFolder appData;
    if (LocateAppData(state.appData, &appData) != 0 || appData.source == AppDataSource::Nowhere) return {};
    state.path = appData.folder + ERROR_LOG_IN_APPDATA;
  }
  return state.path;
}

// What a text-mode append in UTF-8 puts on disk: UTF-8 bytes, LF as CR LF.
void AppendAsText(std::string& line, const std::string& utf8) {
  for (char c : utf8) {
    if (c == '\n') line.push_back('\r');
    line.push_back(c);
  }
}

}  // namespace

void ErrorLogAppend(ErrorLog& log, const std::u16string& message) {
  try {
    std::u16string path = LogFilePath(log);
    if (path.empty()) return;
    OsLocalTime t = Os().LocalTime();
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u\t", t.hour % 100, t.minute % 100, t.second % 100);
    std::string line = time;
    AppendAsText(line, Utf16ToUtf8(message));
    AppendAsText(line, "\n");
    // One append at a time within the process: some file systems (and Wine) lose one of
    // two appends that race on the end of the file.
    MutexHold guard(log.appending);
    Os().AppendToFile(path, line.data(), static_cast<std::uint32_t>(line.size()));
  } catch (...) {
    // No memory for the line: it is lost, as any other failure of the error log.
  }
}

void ErrorLogAppend(ErrorLog& log, const std::u16string& path, const std::u16string& message) {
  try {
    ErrorLogAppend(log, SystemPathText(path) + message);
  } catch (...) {
    // No memory for the line: it is lost, as any other failure of the error log.
  }
}

}  // namespace orvane
