// Loading a description file through the OS layer: header, index records and text read
// in bounded chunks, the text deciphered when it is not plain, each failure named.
#include "description/description_loader.h"

#include <algorithm>

#include "config/settings.h"
#include "description/description_header.h"
#include "description/description_path.h"
#include "description/rc4.h"
#include "os/os.h"

namespace orvane {

namespace {

// Owns an open handle for one scope, so every return from LoadFrom closes it, and so does an
// allocation that throws. It cannot be copied, because two copies would close the same handle
// twice.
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
    // The minimum is taken in std::size_t before the cast, so a large count is not cut to 32 bits.
    // 300000 bytes go as 131072, 131072 and 37856.
    const std::uint32_t ask = static_cast<std::uint32_t>(std::min<std::size_t>(count, DESCRIPTION_READ_CHUNK));
    std::uint32_t done = 0;
    if (std::uint32_t error = Os().Read(file, buffer, ask, &done)) return error;
    if (done != ask) return DESCRIPTION_UNAVAILABLE;
    buffer += ask;
    count -= ask;
  }
  return 0;
}

// The first character is the whole test: a text with white space before its '<' does not count as
// plain.
bool StartsPlain(const std::string& text) { return !text.empty() && text[0] == '<'; }

// Keeps the first reason a load failed for, and passes its result on.
class LoadFailure {
 public:
  explicit LoadFailure(OpenFault* why) : why_(why) {}
  // `result` goes back to the caller while `code` stays in the fault. They differ when a file
  // cannot be opened: the caller gets DESCRIPTION_UNAVAILABLE and the fault keeps the system's
  // code.
  std::uint32_t operator()(std::uint32_t result, OpenFaultKind kind, std::uint32_t code, const char* reason) const {
    if (why_) {
      why_->kind = kind;
      why_->code = code;
      try {
        why_->reason = reason;
      } catch (...) {
        why_->reason.clear();  // no memory for the words: the kind and the code still tell
      }
    }
    return result;
  }
  // A failed system call: its own code.
  std::uint32_t System(std::uint32_t error, const char* reason) const {
    return (*this)(error, OpenFaultKind::DESCRIPTION_UNREADABLE, error, reason);
  }
  // A file that is not what its header says.
  std::uint32_t Short(const char* reason) const {
    return (*this)(DESCRIPTION_UNAVAILABLE, OpenFaultKind::DESCRIPTION_UNREADABLE, err::INVALID_DATA, reason);
  }

 private:
  OpenFault* why_;
};

std::uint32_t LoadFrom(OsHandle file, const DescriptionKey& key, std::string* headerImage, std::string* text,
                       const LoadFailure& fail) {
  OsLayer& os = Os();
  std::uint8_t header[DESCRIPTION_HEADER_SIZE];
  std::uint32_t done = 0;
  if (std::uint32_t error = os.Read(file, header, sizeof header, &done))
    return fail.System(error, "the description file cannot be read");
  if (done < sizeof header) return fail.Short("the description file is shorter than a header (32 bytes)");

  const std::uint64_t imageSize = HeaderImageSize(header);
  const std::uint32_t textLength = TextLength(header);
  // Checked before text->resize below, so a damaged header cannot ask for up to 4 GiB.
  if (textLength > MAX_DESCRIPTION_TEXT) return fail.Short("the description's text length is over 1 GiB");
  std::uint64_t fileSize = 0;
  if (std::uint32_t error = os.GetFileSize(file, &fileSize))
    return fail.System(error, "the description file's size cannot be read");
  // The sum is made in 64 bits. With 3 records and 500 bytes of text the file needs 128 + 500 =
  // 628 bytes; a longer file is accepted and its tail is never read.
  if (fileSize < imageSize + textLength)
    return fail.Short("the description file is shorter than its header's index records and text length say");

  headerImage->assign(reinterpret_cast<const char*>(header), sizeof header);
  headerImage->resize(static_cast<std::size_t>(imageSize));
  // The header is already in the image, so the records go in right behind it. The pointer is taken
  // after the resize, which may move the string's buffer. Without records the count is 0 and
  // nothing is read.
  if (std::uint32_t error = ReadChunked(file, HeaderBytes(*headerImage) + DESCRIPTION_HEADER_SIZE,
                                        static_cast<std::size_t>(imageSize) - DESCRIPTION_HEADER_SIZE))
    return error == DESCRIPTION_UNAVAILABLE ? fail.Short("the description file shrank while it was read")
                                            : fail.System(error, "the description's index records cannot be read");

  // The text begins right behind the last record, at byte 128 when there are 3 records.
  if (std::uint32_t error = os.SetFilePointer(file, imageSize))
    return fail.System(error, "the description's text cannot be reached");
  text->resize(textLength);
  if (std::uint32_t error = ReadChunked(file, reinterpret_cast<std::uint8_t*>(&(*text)[0]), textLength))
    return error == DESCRIPTION_UNAVAILABLE ? fail.Short("the description file shrank while it was read")
                                            : fail.System(error, "the description's text cannot be read");

  // A text of length 0 gets this far without an error and is refused here, with a reason of its
  // own.
  if (MakeTextPlain(text, key)) return 0;
  return fail(err::BAD_FORMAT, OpenFaultKind::DESCRIPTION_REFUSED, err::BAD_FORMAT,
              text->empty() ? "description refused: the text length is 0"
                            : "description refused: the text starts with '<' neither as stored nor deciphered "
                              "under the desckey setting's key");
}

}  // namespace

// The plain test comes first because applying the key to a plain text would garble it. RC4 works
// in place, so after a false result a text that was not empty holds the deciphered bytes, no
// longer the stored ones, and `deciphered` is true.
bool MakeTextPlain(std::string* text, const DescriptionKey& key, bool* deciphered) {
  if (deciphered) *deciphered = false;
  if (StartsPlain(*text)) return true;
  if (text->empty()) return false;
  Rc4(key.data(), key.size()).Apply(reinterpret_cast<std::uint8_t*>(&(*text)[0]), text->size());
  if (deciphered) *deciphered = true;
  return StartsPlain(*text);
}

std::uint32_t LoadDescription(const Settings& settings, const ContentId& id, std::string* headerImage,
                              std::string* text, OpenFault* why) {
  const LoadFailure fail(why);
  try {
    const std::u16string path = DescriptionPath(settings.descriptionRoot, ContentIdText(id));
    if (why) why->path = path;
    OsHandle file = OS_INVALID_HANDLE;
    if (std::uint32_t error = Os().OpenFile(path, fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL,
                                            fileopen::OPEN_EXISTING, fileopen::FLAG_SEQUENTIAL_SCAN, &file)) {
      // Refused without waiting for a writer that may never come.
      if (error == err::INVALID_FUNCTION)
        return fail(DESCRIPTION_UNAVAILABLE, OpenFaultKind::DESCRIPTION_UNREADABLE, error,
                    "the description is not a regular file (a FIFO, device or socket)");
      return fail(DESCRIPTION_UNAVAILABLE, OpenFaultKind::DESCRIPTION_MISSING, error,
                  error == err::FILE_NOT_FOUND || error == err::PATH_NOT_FOUND
                      ? "no description file"
                      : "the description file cannot be opened");
    }
    FileCloser closer(file);
    return LoadFrom(file, settings.descriptionKey, headerImage, text, fail);
  } catch (...) {
    // Only allocations can throw here.
    return fail(err::NOT_ENOUGH_MEMORY, OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY,
                "no memory to read the description");
  }
}

}  // namespace orvane
