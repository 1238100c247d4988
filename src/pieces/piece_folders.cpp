// Making a piece's folders under the p folder, from the top down when a level is
// missing, with the first real refusal as the answer.
#include "pieces/piece_folders.h"

#include "os/os.h"

namespace orvane {

namespace {

bool Exists(std::uint32_t result) { return result == 0 || result == err::ALREADY_EXISTS; }

}  // namespace

std::uint32_t MakePieceFolders(const std::u16string& root, const std::u16string& relativeFolder,
                               UnsyncedWrites* unsynced) {
  OsLayer& os = Os();
  auto create = [&](const std::u16string& path) {
    const std::uint32_t result = os.CreateFolder(path);
    if (result == 0) NoteEntryAdded(unsynced, path);
    return result;
  };
  std::u16string folder = relativeFolder;
  if (folder == u".") return 0;
  if (folder.compare(0, 2, u".\\") == 0) folder.erase(0, 2);

  const std::u16string base = root + u'\\';
  std::uint32_t result = create(base + folder);
  if (Exists(result)) return 0;

  // Some level above is missing: make them from the top down. A level refused for
  // another reason than a missing parent (access denied, disk full) is why every level
  // below it is "missing", so that reason is the answer.
  std::uint32_t cause = 0;
  for (std::size_t at = folder.find(u'\\', 1); at != std::u16string::npos; at = folder.find(u'\\', at + 1)) {
    const std::uint32_t level = create(base + folder.substr(0, at));
    if (cause == 0 && !Exists(level) && level != err::PATH_NOT_FOUND) cause = level;
  }
  result = create(base + folder);
  if (Exists(result)) return 0;
  return result == err::PATH_NOT_FOUND && cause != 0 ? cause : result;
}

}  // namespace orvane
