#include "durable_files.h"

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "local_files.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace orvane_tool {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

#ifndef _WIN32
// The folder that holds `path`: a rename is made durable by flushing it (POSIX only).
std::string Folder(const std::string& path) {
  // A bare name gives ".", and "/a" gives "/" because a slash at position 0 is kept; an empty
  // string could not be opened as a folder.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
#endif

}  // namespace

// The process id keeps two running processes apart, but two calls for the same path within one
// process share the name.
std::string TemporaryNameBeside(const std::string& path) { return path + ".orvane-new-" + std::to_string(ProcessId()); }

bool FlushToDisk(std::FILE* file) {
  // fflush hands the stdio buffer to the system. It must come first, since the system can only
  // force out bytes it has already been given.
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

bool RenameOver(const std::string& from, const std::string& to, std::string* problem) {
#ifdef _WIN32
  if (!MoveFileExW(fs::u8path(from).c_str(), fs::u8path(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *problem = "cannot rename " + from + " over " + to + ": system error " + std::to_string(GetLastError());
    return false;
  }
#else
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *problem = "cannot rename " + from + " over " + to + ": " + std::strerror(errno);
    return false;
  }
  // The rename itself lives in the folder: flush that too.
  const int folder = open(Folder(to).c_str(), O_RDONLY | O_DIRECTORY);
  // By now `to` already names the new file, so a folder that cannot be opened does not turn the
  // result into a failure.
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
#endif
  return true;
}

bool ReplaceFileDurably(const std::string& path, const std::string& bytes, std::string* problem) {
  const std::string temporary = TemporaryNameBeside(path);
  std::FILE* file = OpenLocal(temporary, "wb");
  if (!file) {
    *problem = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = FlushToDisk(file) && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    *problem = "cannot write " + temporary + ": " + std::strerror(errno);
    RemoveQuietly(temporary);
    return false;
  }
  // The new file takes the old one's access rights, so a rewrite never widens them.
  std::error_code ec;
  const auto old = fs::status(fs::u8path(path), ec);
  if (!ec && fs::exists(old)) fs::permissions(fs::u8path(temporary), old.permissions(), ec);
  if (!RenameOver(temporary, path, problem)) {
    RemoveQuietly(temporary);
    return false;
  }
  return true;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(fs::u8path(path), ec);
}

}  // namespace orvane_tool
