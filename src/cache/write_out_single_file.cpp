#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "api/open_handle.h"
#include "base/strings.h"
#include "cache/write_out_routine.h"
#include "description/content_id.h"
#include "description/description_header.h"
#include "diag/error_log.h"
#include "os/os.h"

namespace orvane {

std::uint32_t WriteOutSingleFile(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, OpenHandle& handle) {
  *done = 0;
  if (!IsValidHandle(handle.secondaryFile)) return err::FILE_NOT_FOUND;
  // Nothing beyond the content's end, so a stray position cannot grow the file.
  const std::uint64_t total = TotalLength(HeaderBytes(*handle.entry));
  if (position >= total) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, total - position));
  std::uint32_t code = Os().WriteAt(handle.secondaryFile, position, source, n, done);
  // A write that moved fewer bytes than asked without saying why is a failed one too.
  if (code == 0 && *done < n) code = err::WRITE_FAULT;
  if (code != 0) {
    char message[80];
    std::snprintf(message, sizeof message, ".ppft -- write(:%" PRIx64 " -- %u), err(%u)!", position, n, code);
    try {
      ErrorLogAppend(ContentIdText(handle.id) + AsciiToUtf16(message));
    } catch (const std::bad_alloc&) {
    }
  }
  return code;
}

}  // namespace orvane
