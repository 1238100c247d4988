// Local files of the person running the tool, named as they type them, and the
// module's path form (backslashes; on POSIX the backend turns them into slashes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvane_tool {

// A path in the module's form (UTF-16, backslashes) as a local path (UTF-8).
std::string LocalPath(const std::u16string& modulePath);

// A local path, made absolute, in the module's form.
std::u16string ModulePath(const std::string& localPath);

// The absolute local form of `path`.
std::string AbsolutePath(const std::string& path);

// fopen for a UTF-8 path, also on Windows.
std::FILE* OpenLocal(const std::string& path, const char* mode);

// Whole-file helpers; false with `problem` set ("cannot open X: reason").
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* problem);
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* problem);

// Size of a regular file, or false when there is none.
bool LocalFileSize(const std::string& path, std::uint64_t* size);

// True when the file exists and its owner may not write it (mode without u+w; on
// Windows the read-only attribute).
bool IsReadOnlyFile(const std::string& path);

// Creates the folder and those above it; false with `problem` set.
bool MakeFolders(const std::string& path, std::string* problem);

// "a/b" joined in the local form.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace orvane_tool
