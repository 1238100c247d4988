#include "os/os.h"
#include "pieces/piece_files.h"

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

  // Some level above is missing: make them from the top down.
  for (std::size_t at = folder.find(u'\\', 1); at != std::u16string::npos; at = folder.find(u'\\', at + 1))
    create(base + folder.substr(0, at));
  result = create(base + folder);
  return Exists(result) ? 0 : result;
}

}  // namespace orvane
