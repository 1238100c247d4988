// The one-file strategy: a run written in place at its content position, never past
// the content's end, a failure logged under the content's id.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "base/strings.h"
#include "description/content_id.h"
#include "description/description_header.h"
#include "diag/error_log.h"
#include "os/os.h"
#include "pieces/handle_pieces.h"
#include "pieces/unsynced_writes.h"
#include "pieces/write_out.h"

namespace orvane {

namespace {

class SingleFileStrategy final : public WriteOutStrategy {
 public:
  std::uint32_t WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count, std::uint32_t* done,
                         HandlePieces& pieces) const override;
};

std::uint32_t SingleFileStrategy::WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                           std::uint32_t* done, HandlePieces& pieces) const {
  *done = 0;
  if (!IsValidHandle(pieces.singleFile)) return err::FILE_NOT_FOUND;
  // Nothing beyond the content's end, so a stray position cannot grow the file.
  const std::uint64_t total = TotalLength(HeaderBytes(*pieces.entry));
  if (position >= total) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, total - position));
  std::uint32_t code = Os().WriteAt(pieces.singleFile, position, source, n, done);
  // A write that moved fewer bytes than asked without saying why is a failed one too.
  if (code == 0 && *done < n) code = err::WRITE_FAULT;
  if (code == 0 && SyncFlushAsked(pieces)) pieces.unsynced.singleFile = true;
  if (code == 0) pieces.written.singleFile = true;
  if (code != 0) {
    char message[80];
    std::snprintf(message, sizeof message, ".ppft -- write(:%" PRIx64 " -- %u), err(%u)!", position, n, code);
    try {
      ErrorLogAppend(*pieces.errorLog, ContentIdText(pieces.id), AsciiToUtf16(message));
    } catch (const std::bad_alloc&) {
    }
  }
  return code;
}

}  // namespace

const WriteOutStrategy& SingleFileWriteOut() {
  static const SingleFileStrategy strategy{};
  return strategy;
}

}  // namespace orvane
