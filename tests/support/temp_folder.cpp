/*
 * Gives a test its own directory under the system's temporary folder and works on files inside it.
 * Callers use the module's backslash UTF-16 paths, which are turned native just before each
 * std::filesystem call. File contents go through PlatformOs(), so an installed test layer takes
 * part in those opens, reads and writes; folder creation, renaming, removal and listing go
 * straight to std::filesystem.
 */
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "os/os.h"

namespace orvane::test {

namespace fs = std::filesystem;

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const std::u16string& ascii) {
  std::string out;
  // Keeps only the low eight bits, so non-ASCII text is silently changed: U+0141 would come out as
  // 0x41, 'A'.
  for (char16_t c : ascii) out.push_back(static_cast<char>(c));
  return out;
}

namespace {

std::atomic<int> g_counter{0};

// The module's path form of a native path: backslashes on both platforms.
std::u16string ModuleForm(const fs::path& native) {
  std::u16string text = native.u16string();
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

fs::path NativeForm(const std::u16string& modulePath) {
#ifdef _WIN32
  return fs::path(modulePath);
#else
  // Off Windows a backslash is an ordinary file name character, so without this step "a\b" would
  // name one file, not b inside a.
  std::u16string text = modulePath;
  for (char16_t& c : text)
    if (c == u'\\') c = u'/';
  return fs::path(text);
#endif
}

}  // namespace

TempFolder::TempFolder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = fs::current_path();
  // Unique across test processes running at once, not only within one.
  static const unsigned processTag = std::random_device{}();
  char name[64];
  std::snprintf(name, sizeof name, "orvane-test-%08x-%d", processTag, g_counter.fetch_add(1));
  fs::path folder = base / name;
  // Clears leftovers should the name already exist, so the test starts empty. A missing folder is
  // no error here.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  path_ = ModuleForm(folder);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(NativeForm(path_), ec);
}

void TempFolder::MakeFolder(const std::u16string& relative) const {
  std::error_code ec;
  fs::create_directories(NativeForm(Child(relative)), ec);
}

bool TempFolder::Rename(const std::u16string& from, const std::u16string& to) const {
  std::error_code ec;
  fs::rename(NativeForm(Child(from)), NativeForm(Child(to)), ec);
  return !ec;
}

void TempFolder::Remove(const std::u16string& relative) const {
  std::error_code ec;
  fs::remove_all(NativeForm(Child(relative)), ec);
}

std::vector<std::u16string> TempFolder::List() const {
  std::vector<std::u16string> entries;
  const fs::path root = NativeForm(path_);
  std::error_code ec;
  // Stepping with increment(ec) instead of ++ keeps errors from throwing; an error ends the walk
  // and the entries gathered so far are returned. Their order is unspecified, so compare them
  // sorted or as a set.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(ModuleForm(it->path().lexically_relative(root)));
  return entries;
}

void TempFolder::WriteFile(const std::u16string& relative, const std::string& bytes) const {
  fs::path file = NativeForm(Child(relative));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  OsHandle h = OS_INVALID_HANDLE;
  if (PlatformOs().OpenFile(Child(relative), fileopen::GENERIC_READ_ACCESS | fileopen::GENERIC_WRITE_ACCESS,
                            fileopen::SHARE_ALL, fileopen::CREATE_ALWAYS, fileopen::ATTRIBUTE_NORMAL, &h) != 0)
    return;
  std::uint32_t done = 0;
  PlatformOs().Write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  PlatformOs().CloseHandle(h);
}

std::string TempFolder::ReadFile(const std::u16string& relative) const {
  OsHandle h = OS_INVALID_HANDLE;
  if (PlatformOs().OpenFile(Child(relative), fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                            fileopen::OPEN_EXISTING, 0, &h) != 0)
    return {};
  std::uint64_t size = 0;
  PlatformOs().GetFileSize(h, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t done = 0;
  if (size) PlatformOs().ReadAt(h, 0, bytes.data(), static_cast<std::uint32_t>(size), &done);
  // Trims to the count reported as read, so a short read returns just those bytes without zero
  // padding.
  bytes.resize(done);
  PlatformOs().CloseHandle(h);
  return bytes;
}

std::int64_t LastWriteSeconds(const std::u16string& modulePath) {
  auto fileTime = fs::last_write_time(NativeForm(modulePath));
  // Measures how far apart the epochs are by reading both clocks. With 5000.2 s on the file clock
  // and 1000.1999 s on the system clock, the offset is 4000.0001 s and rounds to 4000. Rounding
  // also absorbs 3999.9999, which truncation would turn into 3999.
  auto offset =
      fs::file_time_type::clock::now().time_since_epoch() -
      std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::system_clock::now().time_since_epoch());
  // The two clocks' epochs differ by whole seconds; the two now() calls by a little.
  auto epochs = std::chrono::round<std::chrono::seconds>(offset);
  // Continuing that example, a file stamped 4990.7 gives 990.7, reported as 990.
  return std::chrono::floor<std::chrono::seconds>(fileTime.time_since_epoch() - epochs).count();
}

bool TempFolder::Exists(const std::u16string& relative) const {
  std::error_code ec;
  return fs::exists(NativeForm(Child(relative)), ec);
}

}  // namespace orvane::test
