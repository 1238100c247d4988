// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/own_log_server.h"

namespace orvane::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder in the module's path form (backslashes, UTF-16), without a trailing backslash.
  const std::u16string& path() const { return path_; }
  // `path()` + "\" + relative (relative may hold backslashes).
  std::u16string Child(const std::u16string& relative) const { return path_ + u"\\" + relative; }

  // File helpers through the OS layer; folders on the way are created.
  void WriteFile(const std::u16string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::u16string& relative) const;  // empty when missing
  bool Exists(const std::u16string& relative) const;
  void MakeFolder(const std::u16string& relative) const;
  void Remove(const std::u16string& relative) const;  // a file or a folder with all in it
  // Moves a file over another, replacing it: false when the system refused.
  bool Rename(const std::u16string& from, const std::u16string& to) const;
  // Everything below the folder (files and folders), relative and in the module's form.
  std::vector<std::u16string> List() const;

 private:
  std::u16string path_;
};

std::u16string Widen(const std::string& ascii);
std::string Narrow(const std::u16string& ascii);

// Last-write time of a file (module path form) in seconds since 1970.
std::int64_t LastWriteSeconds(const std::u16string& modulePath);

}  // namespace orvane::test
