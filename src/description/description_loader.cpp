#include "description/description_loader.h"

#include <algorithm>

#include "config/settings.h"
#include "description/description_header.h"
#include "description/description_path.h"
#include "description/rc4.h"
#include "os/os.h"

namespace orvane {

namespace {

class FileCloser {
 public:
  explicit FileCloser(OsHandle file) : file_(file) {}
  ~FileCloser() { Os().CloseHandle(file_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  OsHandle file_;
};

// Reads `count` bytes in pieces of at most 128 KiB. A short piece means the file
// shrank since its size was taken.
std::uint32_t ReadChunked(OsHandle file, std::uint8_t* buffer, std::size_t count) {
  while (count != 0) {
    const std::uint32_t ask = static_cast<std::uint32_t>(std::min<std::size_t>(count, DESCRIPTION_READ_CHUNK));
    std::uint32_t done = 0;
    if (std::uint32_t error = Os().Read(file, buffer, ask, &done)) return error;
    if (done != ask) return DESCRIPTION_UNAVAILABLE;
    buffer += ask;
    count -= ask;
  }
  return 0;
}

bool StartsPlain(const std::string& text) { return !text.empty() && text[0] == '<'; }

std::uint32_t LoadFrom(OsHandle file, std::string* headerImage, std::string* text) {
  OsLayer& os = Os();
  std::uint8_t header[DESCRIPTION_HEADER_SIZE];
  std::uint32_t done = 0;
  if (std::uint32_t error = os.Read(file, header, sizeof header, &done)) return error;
  if (done < sizeof header) return DESCRIPTION_UNAVAILABLE;

  const std::uint64_t imageSize = HeaderImageSize(header);
  const std::uint32_t textLength = TextLength(header);
  if (textLength > MAX_DESCRIPTION_TEXT) return DESCRIPTION_UNAVAILABLE;
  std::uint64_t fileSize = 0;
  if (std::uint32_t error = os.GetFileSize(file, &fileSize)) return error;
  if (fileSize < imageSize + textLength) return DESCRIPTION_UNAVAILABLE;

  headerImage->assign(reinterpret_cast<const char*>(header), sizeof header);
  headerImage->resize(static_cast<std::size_t>(imageSize));
  if (std::uint32_t error = ReadChunked(file, HeaderBytes(*headerImage) + DESCRIPTION_HEADER_SIZE,
                                        static_cast<std::size_t>(imageSize) - DESCRIPTION_HEADER_SIZE))
    return error;

  if (std::uint32_t error = os.SetFilePointer(file, imageSize)) return error;
  text->resize(textLength);
  if (std::uint32_t error = ReadChunked(file, reinterpret_cast<std::uint8_t*>(&(*text)[0]), textLength))
    return error;

  return MakeTextPlain(text, TheSettings().descriptionKey) ? 0 : err::BAD_FORMAT;
}

}  // namespace

bool MakeTextPlain(std::string* text, const DescriptionKey& key, bool* deciphered) {
  if (deciphered) *deciphered = false;
  if (StartsPlain(*text)) return true;
  if (text->empty()) return false;
  Rc4(key.data(), key.size()).Apply(reinterpret_cast<std::uint8_t*>(&(*text)[0]), text->size());
  if (deciphered) *deciphered = true;
  return StartsPlain(*text);
}

std::uint32_t LoadDescription(const ContentId& id, std::string* headerImage, std::string* text) {
  try {
    OsHandle file = OS_INVALID_HANDLE;
    if (Os().OpenFile(DescriptionPath(ContentIdText(id)), fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                      fileopen::OPEN_EXISTING, fileopen::FLAG_SEQUENTIAL_SCAN, &file) != 0)
      return DESCRIPTION_UNAVAILABLE;
    FileCloser closer(file);
    return LoadFrom(file, headerImage, text);
  } catch (...) {
    return err::NOT_ENOUGH_MEMORY;  // only allocations can throw here
  }
}

}  // namespace orvane
