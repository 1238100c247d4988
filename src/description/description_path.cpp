#include "description/description_path.h"

#include "config/settings.h"
#include "os/os.h"

namespace orvane {

std::u16string DescriptionPath(const std::u16string& name) {
  std::u16string path = TheSettings().descriptionRoot;
  if (path.empty()) {
    if (Os().GetCommonAppDataFolder(&path) != 0) path.clear();
    if (path.empty()) path = u"c:";
  }
  path += u"\\Kelmar\\cf\\";
  path += name;
  return path;
}

}  // namespace orvane
