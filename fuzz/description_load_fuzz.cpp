// Loads arbitrary bytes as a description file and builds a content entry from what was
// read. The bytes are written once per input, through the OS layer, into a folder made
// for this process. The loader's result is checked against what the bytes say (the
// header's sizes against the file's, the first byte of the text plain or deciphered),
// and what it hands on against the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "config/settings.h"
#include "description/content_entry.h"
#include "description/content_id.h"
#include "description/description_header.h"
#include "description/description_loader.h"
#include "description/description_path.h"
#include "description/rc4.h"
#include "os/os.h"

namespace {

using namespace orvane;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A failure of the harness itself, not a finding.
[[noreturn]] void SetupFailed(const char* step, std::uint32_t code) {
  std::fprintf(stderr, "description_load_fuzz: %s failed with %u\n", step, static_cast<unsigned>(code));
  std::abort();
}

std::u16string ModuleForm(const std::filesystem::path& native) {
  std::u16string text = native.u16string();
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// The description root of this process: <temp>/orvane-fuzz-<random>, removed at exit.
class DescriptionFolder {
 public:
  DescriptionFolder() {
    std::random_device random;
    char name[40];
    std::snprintf(name, sizeof name, "orvane-fuzz-%08x%08x", random(), random());
    std::error_code ec;
    native_ = std::filesystem::temp_directory_path(ec) / name;
    if (ec) SetupFailed("finding the temporary folder", 0);
    root_ = ModuleForm(native_);
    for (const char16_t* level : {u"", u"\\Kelmar", u"\\Kelmar\\cf"})
      if (std::uint32_t error = Os().CreateFolder(root_ + level)) SetupFailed("creating the folder", error);
  }
  ~DescriptionFolder() {
    std::error_code ec;
    std::filesystem::remove_all(native_, ec);
  }
  const std::u16string& root() const { return root_; }

 private:
  std::filesystem::path native_;
  std::u16string root_;
};

const ContentId ID = {{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Stand for the process's: the description root is the run's own folder.
const Settings& FuzzSettings() {
  static DescriptionFolder folder;
  static const Settings settings = [] {
    Settings made;
    made.descriptionRoot = folder.root();
    made.descriptionKey = DEFAULT_DESCRIPTION_KEY;
    return made;
  }();
  return settings;
}

const std::u16string& DescriptionFilePath() {
  static const std::u16string path = DescriptionPath(FuzzSettings().descriptionRoot, ContentIdText(ID));
  return path;
}

void WriteDescriptionFile(const std::uint8_t* data, std::size_t size) {
  OsHandle file = OS_INVALID_HANDLE;
  if (std::uint32_t error = Os().OpenFile(DescriptionFilePath(), fileopen::GENERIC_WRITE_ACCESS, fileopen::SHARE_ALL,
                                          fileopen::CREATE_ALWAYS, fileopen::ATTRIBUTE_NORMAL, &file))
    SetupFailed("creating the description file", error);
  std::uint32_t done = 0;
  const std::uint32_t error = size ? Os().Write(file, data, static_cast<std::uint32_t>(size), &done) : 0;
  Os().CloseHandle(file);
  if (error != 0 || done != size) SetupFailed("writing the description file", error);
}

// What the loader must answer for these file bytes, and the plain text it must hand on.
std::uint32_t ExpectedResult(const std::uint8_t* data, std::size_t size, std::string* text) {
  if (size < DESCRIPTION_HEADER_SIZE) return DESCRIPTION_UNAVAILABLE;
  const std::uint64_t imageSize = HeaderImageSize(data);
  const std::uint32_t textLength = TextLength(data);
  if (textLength > MAX_DESCRIPTION_TEXT || size < imageSize + textLength) return DESCRIPTION_UNAVAILABLE;
  text->assign(reinterpret_cast<const char*>(data) + imageSize, textLength);
  if (!text->empty() && (*text)[0] == '<') return 0;
  const DescriptionKey& key = DEFAULT_DESCRIPTION_KEY;
  Rc4(key.data(), key.size()).Apply(reinterpret_cast<std::uint8_t*>(&(*text)[0]), text->size());
  return !text->empty() && (*text)[0] == '<' ? 0 : err::BAD_FORMAT;
}

void CheckEntry(const ContentEntry& entry, const std::string& headerImage) {
  std::string header = headerImage;
  header[HEADER_FLAGS] = '\0';
  Check(entry.header == header);
  const std::uint64_t length = entry.describedLength;
  std::uint64_t end = 0;
  for (const PieceRecord& piece : entry.pieces) {
    Check(piece.start == end && piece.size != 0);
    end += piece.size;
  }
  Check(end == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteDescriptionFile(data, size);
  std::string headerImage, text;
  const std::uint32_t result = LoadDescription(FuzzSettings(), ID, &headerImage, &text);

  std::string expectedText;
  Check(result == ExpectedResult(data, size, &expectedText));
  if (result != 0) return 0;
  Check(headerImage.size() == HeaderImageSize(data));
  Check(headerImage.compare(0, std::string::npos, reinterpret_cast<const char*>(data), headerImage.size()) == 0);
  Check(text == expectedText && text.c_str()[text.size()] == '\0');

  std::unique_ptr<ContentEntry> entry = BuildContentEntry(text.c_str(), &headerImage);
  Check(entry != nullptr);
  CheckEntry(*entry, headerImage);
  return 0;
}
