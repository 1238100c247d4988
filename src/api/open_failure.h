// A failed open says why where a host can find it: one line to the log server, one to
// the error log (the content id, the path concerned, the reason), and on Windows the
// thread's last error, so that a host's GetLastError after 0xFFFFFFFF names the cause.
#pragma once

#include <cstdint>

#include "api/open_handle.h"
#include "api/process.h"
#include "description/content_id.h"
#include "description/open_fault.h"

namespace orvane {

// Why the open steps left `handle` unusable; kind NONE when the open stands. Never throws.
OpenFault WhyOpenFailed(const OpenHandle& handle);

// The line both logs get (without the error log's time): "<path> -- open <id> failed,
// err(<code>): <reason>", or without "<path> -- " when no file is concerned. A missing
// description also says where its root came from.
std::u16string FailedOpenLine(const Settings& settings, const ContentId& id, const OpenFault& fault);

// Sends and appends the line, sets the thread's last error to fault.code, and gives
// 0xFFFFFFFF, the result of the failed open. Call it last: nothing after it may touch
// the last error.
std::uint32_t ReportFailedOpen(Process& process, const ContentId& id, const OpenFault& fault);

}  // namespace orvane
