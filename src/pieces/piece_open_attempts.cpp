// A piece file opened for writing: links below the root refused, and a second attempt
// after making missing folders or clearing a read-only attribute.
#include "pieces/piece_open_attempts.h"

#include <new>

#include "base/strings.h"
#include "diag/error_log.h"
#include "pieces/piece_folders.h"
#include "pieces/piece_paths.h"

namespace orvane {

namespace {

bool IsMissing(std::uint32_t result) { return result == err::FILE_NOT_FOUND || result == err::PATH_NOT_FOUND; }

// The first folder of the piece's path, below the root, that is a link: a write must not
// reach through it into another folder (the root itself may be one). The levels are
// looked at from the top down, up to the first one missing, which the open's repair
// makes as a real folder and the next attempt looks at. 0 when none is a link, else
// STOPPED_ON_SYMLINK with `*link` its path, or why a level could not be looked at.
std::uint32_t FindFolderLink(const std::u16string& root, const std::u16string& relativePath, std::u16string* link) {
  OsLayer& os = Os();
  const std::u16string folder = RelativeFolderOf(relativePath);
  for (std::size_t from = 0; from < folder.size();) {
    std::size_t end = folder.find(u'\\', from);
    if (end == std::u16string::npos) end = folder.size();
    if (end - from != 1 || folder[from] != u'.') {
      *link = PieceFilePath(root, folder.substr(0, end));
      std::uint32_t attributes = 0;
      const std::uint32_t result = os.GetPathAttributes(*link, &attributes);
      if (IsMissing(result)) return 0;
      if (result != 0) return result;
      if (attributes & fileopen::ATTRIBUTE_REPARSE_POINT) return err::STOPPED_ON_SYMLINK;
    }
    from = end + 1;
  }
  return 0;
}

// The refusals no repair changes, with their error-log line naming the path: a link
// (5) and a file that is not a regular one (1). Other results pass unchanged.
std::uint32_t Refused(const PieceOpenRequest& request, std::uint32_t result, const std::u16string& path) {
  const char* why = result == err::STOPPED_ON_SYMLINK ? " -- a link below the p folder, not written through: err(5)!"
                    : result == err::INVALID_FUNCTION
                        ? " -- not a regular file (a FIFO, device or socket), not written: err(1)!"
                        : nullptr;
  if (!why) return result;
  if (request.errorLog) {
    try {
      ErrorLogAppend(*request.errorLog, path, AsciiToUtf16(why));
    } catch (const std::bad_alloc&) {
    }
  }
  return result == err::STOPPED_ON_SYMLINK ? err::ACCESS_DENIED : result;
}

}  // namespace

std::uint32_t OpenPieceFileForWriting(const PieceOpenRequest& request, OsHandle* file, std::uint32_t* usedFlags) {
  OsLayer& os = Os();
  const std::u16string path = PieceFilePath(*request.root, *request.relativePath);
  std::uint32_t attributeFlags = request.attributeFlags;
  std::uint32_t result = err::FILE_NOT_FOUND;
  std::uint32_t folderCause = 0;  // why a missing folder could not be made
  *file = OS_INVALID_HANDLE;
  for (int attempt = 0; attempt < PIECE_OPEN_ATTEMPTS; ++attempt) {
    std::u16string link;
    if (std::uint32_t linked = FindFolderLink(*request.root, *request.relativePath, &link))
      return Refused(request, linked, link);
    const std::uint32_t flags = request.fixedFlags | attributeFlags;
    result = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                         fileopen::OPEN_ALWAYS, flags | fileopen::FLAG_OPEN_REPARSE_POINT, file);
    if (result == 0) {
      NoteEntryAdded(request.unsynced, path);  // the open may have created the file
      if (usedFlags) *usedFlags = flags;
      return 0;
    }
    *file = OS_INVALID_HANDLE;
    if (result == err::STOPPED_ON_SYMLINK || result == err::INVALID_FUNCTION) return Refused(request, result, path);
    if (IsMissing(result)) {
      const std::uint32_t made =
          MakePieceFolders(*request.root, RelativeFolderOf(*request.relativePath), request.unsynced);
      if (made != 0 && !IsMissing(made)) folderCause = made;
    } else if (result == err::ACCESS_DENIED || attributeFlags != 0) {
      // A read-only, hidden or system file: plain attributes, and none asked for again.
      os.SetFileAttributesAt(path, 0);
      attributeFlags = 0;
    }
  }
  // The file is "not found" only because its folder could not be made: the folder's
  // reason names the cause (5 for a p folder the process may not write in).
  if (IsMissing(result) && folderCause != 0) return folderCause;
  return result;
}

}  // namespace orvane
