// Joining the root, the fixed folders and a content's name into its description path.
#include "description/description_path.h"

#include "os/os.h"

namespace orvane {

std::u16string DescriptionPath(const std::u16string& root, const std::u16string& name) {
  std::u16string path = root;
  if (path.empty()) {
    // Clearing after a failed call lets the c: fallback apply.
    if (Os().GetCommonAppDataFolder(&path) != 0) path.clear();
    if (path.empty()) path = u"c:";
  }
  path += u"\\Kelmar\\cf\\";
  path += name;
  return path;
}

}  // namespace orvane
