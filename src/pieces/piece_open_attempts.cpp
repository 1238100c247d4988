#include "pieces/piece_open_attempts.h"

#include "pieces/piece_files.h"
#include "pieces/piece_paths.h"

namespace orvane {

std::uint32_t OpenPieceFileForWriting(const PieceOpenRequest& request, OsHandle* file, std::uint32_t* usedFlags) {
  OsLayer& os = Os();
  const std::u16string path = PieceFilePath(*request.root, *request.relativePath);
  std::uint32_t attributeFlags = request.attributeFlags;
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t folderCause = 0;  // why a missing folder could not be made
  *file = OS_INVALID_HANDLE;
  for (int attempt = 0; attempt < PIECE_OPEN_ATTEMPTS; ++attempt) {
    const std::uint32_t flags = request.fixedFlags | attributeFlags;
    result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                         fileopen::OPEN_ALWAYS, flags, file);
    if (result == 0) {
      NoteEntryAdded(request.unsynced, path);  // the open may have created the file
      if (usedFlags) *usedFlags = flags;
      return 0;
    }
    *file = OS_INVALID_HANDLE;
    if (result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND) {
      const std::uint32_t made =
          MakePieceFolders(*request.root, RelativeFolderOf(*request.relativePath), request.unsynced);
      if (made != 0 && made != err::FILE_NOT_FOUND && made != err::PATH_NOT_FOUND) folderCause = made;
    } else if (result == err::ACCESS_DENIED || attributeFlags != 0) {
      // A read-only, hidden or system file: plain attributes, and none asked for again.
      os.SetFileAttributesAt(path, 0);
      attributeFlags = 0;
    }
  }
  // The file is "not found" only because its folder could not be made: the folder's
  // reason names the cause (5 for a p folder the process may not write in).
  if ((result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND) && folderCause != 0) return folderCause;
  return result;
}

}  // namespace orvane
