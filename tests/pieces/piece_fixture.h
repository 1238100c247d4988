// A content with its h and p folders in a temporary folder, a bare handle on it, the
// fault layer, and a recorder of the transfers and opens the module makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "description/content_entry.h"
#include "os/os.h"
#include "pieces/handle_pieces.h"
#include "pieces/volume_functions.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane::test {

constexpr std::uint64_t MiB = 1024 * 1024;

struct Transfer {
  OsHandle file;
  std::uint32_t count;
  std::uint64_t offset;
};

struct OpenCall {
  std::u16string path;
  std::uint32_t access;
  std::uint32_t flags;
};

// On top of the fault layer: remembers overlapped transfers and opens, can move the
// fake clock on with every read, and can make a completion report fewer bytes.
class RecordingOs : public OsWrapper {
 public:
  explicit RecordingOs(OsLayer* target, FakeFacts* facts) : OsWrapper(target), facts_(facts) {}

  std::vector<Transfer> reads, writes;
  std::vector<OpenCall> opens;
  std::uint32_t ticksPerRead = 0;           // fake-clock milliseconds each read takes
  std::optional<std::uint32_t> reportDone;  // bytes the next GetOverlappedResult reports
  std::uint32_t extraAttributes = 0;        // added to what GetFileAttributesOf reports

  std::uint32_t OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags, OsHandle* file) override;
  std::uint32_t ReadOverlapped(OsHandle file, void* buffer, std::uint32_t count, OsOverlapped* ov) override;
  std::uint32_t WriteOverlapped(OsHandle file, const void* buffer, std::uint32_t count, OsOverlapped* ov) override;
  std::uint32_t GetOverlappedResult(OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait) override;
  std::uint32_t GetFileAttributesOf(OsHandle file, std::uint32_t* attributes) override;
  // Records the call in ValidDataCalls.
  std::uint32_t SetValidData(OsHandle file, std::uint64_t length) override;
  // Passed on unless `endOfFileInfoDoesNothing`, which answers success and changes nothing.
  std::uint32_t SetEndOfFileInfo(OsHandle file, std::uint64_t size) override;
  bool endOfFileInfoDoesNothing = false;

  int OpensOf(const std::u16string& pathPart) const;

 private:
  FakeFacts* facts_;
};

// Valid-data calls the module made through the OS layer.
struct ValidDataCall {
  OsHandle file;
  std::uint64_t length;
};
std::vector<ValidDataCall>& ValidDataCalls();

class PieceFixture : public ::testing::Test {
 protected:
  PieceFixture();
  ~PieceFixture() override;
  void SetUp() override;
  void TearDown() override;

  // Fills the entry: the pieces (in map order), the index records (one pending record
  // per piece when none are given), the available length, the all-pending byte.
  void Describe(const std::vector<PieceSpec>& specs, const std::vector<RecordSpec>& records = {},
                std::optional<std::uint64_t> available = std::nullopt, bool allPending = false);
  const PieceRecord& Piece(std::uint64_t start) const;
  std::u16string RelativePath(const PieceRecord& piece) const;

  std::u16string HPath(const std::u16string& relative) const { return h + u"\\" + relative; }
  std::u16string PPath(const std::u16string& relative) const { return p + u"\\" + relative; }
  void PutH(const std::u16string& relative, const std::string& bytes) { temp.WriteFile(u"h\\" + relative, bytes); }
  void PutP(const std::u16string& relative, const std::string& bytes) { temp.WriteFile(u"p\\" + relative, bytes); }
  std::string FileInP(const std::u16string& relative) const { return temp.ReadFile(u"p\\" + relative); }
  std::uint64_t SizeOfP(const std::u16string& relative) const;
  std::string ErrorLog() const { return temp.ReadFile(u"appdata\\temp\\errlog.log"); }

  // Releases what a close would: the outstanding write, the piece files, the cache.
  void CloseHandleFiles();

  ScopedTestOs os;
  std::unique_ptr<RecordingOs> recorder;
  TempFolder temp;
  std::u16string h, p;
  ContentEntry entry;
  // The test's own, standing for the process's: a system with every volume function,
  // and no completion port unless a test makes one.
  Settings settings;
  VolumeSupport volume{true, true, true};
  CompletionPort completion;
  KeptAppData appData;
  orvane::ErrorLog errorLog{appData};  // beside the fixture's host executable
  LogClient logClient;
  HandlePieces pieces;
  std::uint64_t cursor = 0;  // the handle's position, for the read path
};

// A fault on the next `times` matching calls (-1: all of them).
inline FaultRule Rule(OsCall call, std::uint32_t code, int times = 1, const std::u16string& pathContains = u"",
                      bool atCompletion = false) {
  return FaultRule{call, code, 0, times, pathContains, atCompletion};
}

// Byte i of a recognisable pattern for content offset i, with a tag per source.
std::string Pattern(char tag, std::uint64_t start, std::size_t count);

}  // namespace orvane::test
