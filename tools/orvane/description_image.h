// Builds a content description in memory, the form a host hands to OV_OpenFile2.
#pragma once

#include <string>
#include <vector>

namespace orvane_tool {

// One index record over the whole content, nothing present yet; `pieces` files of
// `pieceSize` bytes each in the folder "demo" under `folder` (both h and p).
std::vector<unsigned char> MakeDescriptionImage(const std::string& folder, unsigned pieces, unsigned pieceSize);

}  // namespace orvane_tool
