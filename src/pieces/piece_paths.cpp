// Joining root and relative path, and the relative folder of a piece's path.
#include "pieces/piece_paths.h"

namespace orvane {

std::u16string PieceFilePath(const std::u16string& root, const std::u16string& relativePath) {
  std::u16string path;
  path.reserve(root.size() + 1 + relativePath.size());
  path += root;
  path += u'\\';
  path += relativePath;
  return path;
}

std::u16string RelativeFolderOf(const std::u16string& relativePath) {
  std::size_t last = relativePath.rfind(u'\\');
  if (last == std::u16string::npos || last == 0) return std::u16string();
  // The backslash itself is dropped: `x\y\z` gives `x\y`.
  return relativePath.substr(0, last);
}

}  // namespace orvane
