// Noting the files and folder entries a handle wrote, and the syncing flush that makes
// each durable through a handle of its own, the first failure kept.
#include "pieces/unsynced_writes.h"

#include <new>

#include "base/strings.h"
#include "description/content_id.h"
#include "os/os.h"
#include "pieces/handle_pieces.h"
#include "pieces/piece_paths.h"
#include "pieces/piece_walk.h"

namespace orvane {

namespace {

// Through a handle of its own: the write handle may be closed or parked by now, and
// the system's cache of a file is the same whichever handle wrote it.
std::uint32_t SyncFileAt(const std::u16string& path) {
  OsLayer& os = Os();
  OsHandle file = OS_INVALID_HANDLE;
  if (std::uint32_t code = os.OpenFile(path, fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                                       fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &file))
    return code;
  const std::uint32_t code = os.SyncFile(file);
  os.CloseHandle(file);
  return code;
}

// Syncs every member of `paths` with `sync`; the ones that synced leave the set.
template <class Sync>
void SyncEach(ErrorLog& log, std::set<std::u16string>& paths, Sync sync, FirstFailure& first) {
  for (auto it = paths.begin(); it != paths.end();) {
    if (std::uint32_t code = sync(*it)) {
      LogPieceFailure(log, *it, " -- sync err(%u)!", static_cast<unsigned>(code));
      first.Keep(code);
      ++it;
    } else {
      it = paths.erase(it);
    }
  }
}

}  // namespace

bool SyncFlushAsked(const HandlePieces& pieces) { return pieces.settings->syncFlush != 0; }

UnsyncedWrites* UnsyncedNotes(HandlePieces& pieces) { return SyncFlushAsked(pieces) ? &pieces.unsynced : nullptr; }

void NoteFileWritten(UnsyncedWrites* unsynced, const std::u16string& root, const std::u16string& relativePath) {
  if (!unsynced) return;
  try {
    unsynced->files.insert(PieceFilePath(root, relativePath));
  } catch (const std::bad_alloc&) {
    unsynced->noteLost = true;
  }
}

void NoteEntryAdded(UnsyncedWrites* unsynced, const std::u16string& path) {
  if (!unsynced) return;
  const std::size_t last = path.rfind(u'\\');
  if (last == std::u16string::npos || last == 0) return;
  try {
    unsynced->folders.insert(path.substr(0, last));
  } catch (const std::bad_alloc&) {
    unsynced->noteLost = true;
  }
}

WriteResult SyncWrittenFiles(HandlePieces& pieces) {
  UnsyncedWrites& unsynced = pieces.unsynced;
  // A write whose note was lost cannot be synced: the flush must not pass for durable.
  FirstFailure first;
  if (unsynced.noteLost) first.Keep(err::NOT_ENOUGH_MEMORY);
  unsynced.noteLost = false;
  try {
    if (unsynced.singleFile && IsValidHandle(pieces.singleFile)) {
      if (std::uint32_t code = Os().SyncFile(pieces.singleFile)) {
        LogPieceFailure(*pieces.errorLog, ContentIdText(pieces.id) + u".ppft", " -- sync err(%u)!",
                        static_cast<unsigned>(code));
        first.Keep(code);
      } else {
        unsynced.singleFile = false;
      }
    }
    // Files before folders: a name is worth making durable once its bytes are.
    SyncEach(*pieces.errorLog, unsynced.files, SyncFileAt, first);
    SyncEach(
        *pieces.errorLog, unsynced.folders, [](const std::u16string& folder) { return Os().SyncFolder(folder); },
        first);
  } catch (const std::bad_alloc&) {
    first.Keep(err::NOT_ENOUGH_MEMORY);
  }
  return first.Get();
}

}  // namespace orvane
