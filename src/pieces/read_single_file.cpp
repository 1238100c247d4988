// Reading from the one-file form: an end before the asked bytes is a short read, read
// on once, and a second shortfall a fault.
#include "pieces/read_single_file.h"

#include "pieces/handle_pieces.h"

namespace orvane {

namespace {

// A read at or past the end is an empty read.
std::uint32_t ReadAtMost(OsHandle file, std::uint64_t position, void* buffer, std::uint32_t count, std::uint32_t* got) {
  std::uint32_t result = Os().ReadAt(file, position, buffer, count, got);
  if (result == err::HANDLE_EOF) {
    *got = 0;
    return 0;
  }
  return result;
}

// Whether the file holds bytes at `position`; a size that cannot be had counts as yes.
bool HoldsBytesAt(OsHandle file, std::uint64_t position) {
  std::uint64_t size = 0;
  return Os().GetFileSize(file, &size) != 0 || position < size;
}

}  // namespace

// Fewer bytes than asked are only the file's end: a read that stops short of it is read
// on once for the rest, and a second shortfall is a read fault.
std::uint32_t ReadFromSingleFile(HandlePieces& pieces, void* buffer, std::uint64_t position, std::uint32_t count,
                                 std::uint32_t* got) {
  *got = 0;
  const OsHandle file = pieces.singleFile;
  if (!IsValidHandle(file)) return err::FILE_NOT_FOUND;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t result = ReadAtMost(file, position, bytes, count, got);
  if (result != 0 || *got >= count || !HoldsBytesAt(file, position + *got)) return result;
  std::uint32_t more = 0;
  result = ReadAtMost(file, position + *got, bytes + *got, count - *got, &more);
  *got += more;
  if (result != 0 || *got >= count) return result;
  return HoldsBytesAt(file, position + *got) ? err::READ_FAULT : 0;
}

}  // namespace orvane
