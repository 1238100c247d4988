// Full paths of piece files and the folders a piece file lives in.
#pragma once

#include <string>

namespace orvane {

// root, a backslash, the relative path.
std::u16string PieceFilePath(const std::u16string& root, const std::u16string& relativePath);

// The relative path up to its last backslash; empty without one, or when that
// backslash is the first character.
std::u16string RelativeFolderOf(const std::u16string& relativePath);

}  // namespace orvane
