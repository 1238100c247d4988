#include <algorithm>

#include "description/description_header.h"
#include "os/os.h"
#include "pieces/handle_pieces.h"
#include "pieces/write_out_routine.h"

namespace orvane {

std::uint32_t WriteOutSingleFile(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* done, HandlePieces& pieces) {
  *done = 0;
  if (!IsValidHandle(pieces.singleFile)) return err::FILE_NOT_FOUND;
  // Nothing beyond the content's end, so a stray position cannot grow the file.
  const std::uint64_t total = TotalLength(HeaderBytes(*pieces.entry));
  if (position >= total) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, total - position));
  return Os().WriteAt(pieces.singleFile, position, source, n, done);
}

}  // namespace orvane
