// Where a content's description file lives: <root>\Kelmar\cf\<name>.
#pragma once

#include <string>

namespace orvane {

// `root` is the cf setting; when it is empty the common application-data folder is
// taken, else "c:". `name` is a ContentIdText.
std::u16string DescriptionPath(const std::u16string& root, const std::u16string& name);

}  // namespace orvane
