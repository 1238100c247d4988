// The one error-log line of a failed write, for every write-out path.
#include "pieces/write_failure.h"

#include <cstdio>
#include <new>

#include "base/strings.h"
#include "diag/error_log.h"

namespace orvane {

void LogWriteFailure(ErrorLog& log, const std::u16string& path, std::uint32_t code) {
  char message[48];
  std::snprintf(message, sizeof message, " -- write err(%u)!", static_cast<unsigned>(code));
  try {
    ErrorLogAppend(log, path, AsciiToUtf16(message));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace orvane
