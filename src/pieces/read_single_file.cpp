#include "pieces/handle_pieces.h"
#include "pieces/read_path.h"

namespace orvane {

std::uint32_t ReadFromSingleFile(HandlePieces& pieces, void* buffer, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* got) {
  *got = 0;
  if (!IsValidHandle(pieces.singleFile)) return err::FILE_NOT_FOUND;
  std::uint32_t result = Os().ReadAt(pieces.singleFile, position, buffer, count, got);
  return result == err::HANDLE_EOF ? 0 : result;
}

}  // namespace orvane
