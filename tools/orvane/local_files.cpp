#include "local_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/strings.h"

namespace fs = std::filesystem;

namespace orvane_tool {

namespace {

fs::path Native(const std::string& path) { return fs::u8path(path); }

// Reads errno, so it has to be called before another library call can change it.
std::string Reason() { return std::strerror(errno); }

}  // namespace

std::FILE* OpenLocal(const std::string& path, const char* mode) {
#ifdef _WIN32
  // The mode is converted as well, because _wfopen takes wide strings for both arguments.
  return _wfopen(Native(path).c_str(), Native(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::string LocalPath(const std::u16string& modulePath) {
  std::string path = orvane::Utf16ToUtf8(modulePath);
#ifndef _WIN32
  // On POSIX a backslash is an ordinary character in a name, so an unconverted path would be taken
  // as one long file name.
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  // The file need not exist. The normalising below works on the text alone and does not follow
  // symbolic links: "/a/link/../b" becomes "/a/b".
  fs::path absolute = fs::absolute(Native(path), ec);
  if (ec) return path;
  return absolute.lexically_normal().u8string();
}

std::u16string ModulePath(const std::string& localPath) {
  // Made absolute first, so the result does not depend on a later change of the current folder.
  // The size test in the loop below keeps a lone "/" from becoming empty.
  std::string path = AbsolutePath(localPath);
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return orvane::Utf8ToUtf16(path);
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* problem) {
  std::FILE* file = OpenLocal(path, "rb");
  if (!file) {
    *problem = "cannot open " + path + ": " + Reason();
    return false;
  }
  // Cleared only after a successful open; a read that fails later leaves the part read so far in
  // `bytes`.
  bytes->clear();
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  // fread returns 0 both at the end and on an error. Only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *problem = "cannot read " + path + ": " + Reason();
  return !failed;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* problem) {
  std::FILE* file = OpenLocal(path, "wb");
  if (!file) {
    *problem = "cannot create " + path + ": " + Reason();
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing writes out the last buffered bytes, so a full disk may only show here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) *problem = "cannot write " + path + ": " + Reason();
  return ok;
}

bool LocalFileSize(const std::string& path, std::uint64_t* size) {
  std::error_code ec;
  // A folder gives false even though it exists, and `size` is then left as it was.
  if (!fs::is_regular_file(Native(path), ec)) return false;
  const auto n = fs::file_size(Native(path), ec);
  if (ec) return false;
  *size = n;
  return true;
}

bool IsReadOnlyFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::u8path(path), ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  return (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

bool MakeFolders(const std::string& path, std::string* problem) {
  std::error_code ec;
  fs::create_directories(Native(path), ec);
  if (ec) {
    *problem = "cannot create the folder " + path + ": " + ec.message();
    return false;
  }
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An absolute `name` replaces `folder` instead of being appended to it.
  return (Native(folder) / Native(name)).u8string();
}

}  // namespace orvane_tool
