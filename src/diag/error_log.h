// The error log: one line per failed file operation, appended to temp\errlog.log in
// the host's data folder ("appdata" beside the host executable, or the folder that
// ORVANE_APPDATA names; config/app_data.h), whether or not a log server runs. The file is opened, appended to and closed on every call, so it can be
// read or removed while the module runs; the folder is never created.
#pragma once

#include <string>

namespace orvane {

// Appends "hh:mm:ss<TAB><message><CR LF>" as UTF-8 (each line feed of the message
// becomes CR LF as well). Every failure is silent. Each line is one append, so lines
// of two threads or processes never interleave.
void ErrorLogAppend(const std::u16string& message);
// A line about a file: its path (module form) as the system writes paths, backslashes
// on Windows and slashes elsewhere, then the message.
void ErrorLogAppend(const std::u16string& path, const std::u16string& message);

}  // namespace orvane
