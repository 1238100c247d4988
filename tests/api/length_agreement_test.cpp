// A content's reported length and its reads agree: a description whose header length or
// index records contradict its pieces is refused at open with the reason in the error
// log, and one that opens (also with bytes that no record covers) reads every byte up
// to the length it reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/startup.h"
#include "base/strings.h"
#include "description/content_id.h"
#include "description/description_header.h"
#include "os/os.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t MiB = 1024 * 1024;
constexpr std::uint32_t PIECES = 5;
constexpr std::uint64_t LENGTH = std::uint64_t(PIECES) * MiB;

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
void Put64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(&bytes[at], &value, 8); }
std::size_t Record(std::size_t i) { return DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * i; }

char ByteAt(std::uint64_t position) { return static_cast<char>(position * 7 + (position >> 20)); }

class LengthAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os.facts.executablePath = folder.Child(u"host.exe");
    folder.MakeFolder(u"appdata\\temp");
    folder.MakeFolder(u"h");
    folder.WriteFile(u"appdata\\conf\\vorn.ini", "[NET]\r\nread_time=0\r\nwrite_time=0\r\ncf=" +
                                                     test::Utf8(folder.Child(u"descriptions")) + "\r\n");
    ASSERT_TRUE(process.Renew());
    ASSERT_TRUE(StartUp(TheProcess()));
    // Five full pieces of 1 MiB, each with a record that claims it whole.
    test::DescriptionBuilder builder(folder.Child(u"h"), folder.Child(u"p"));
    builder.AddPieces(PIECES, MiB);
    for (std::uint32_t i = 0; i < PIECES; ++i) builder.AddRecord({std::uint64_t(i) * MiB, MiB, MiB});
    description = builder.FileBytes();
    for (std::uint32_t i = 0; i < PIECES; ++i) {
      std::string bytes(MiB, '\0');
      for (std::uint32_t b = 0; b < MiB; ++b) bytes[b] = ByteAt(std::uint64_t(i) * MiB + b);
      folder.WriteFile(u"h\\p" + AsciiToUtf16(std::to_string(i).c_str()) + u".bin", bytes);
    }
  }
  void TearDown() override {
    if (h != BAD) ApiClose(h);
  }

  std::u16string DescriptionFile() const { return u"descriptions\\Kelmar\\cf\\" + ContentIdText(id); }

  // The error log's lines, without their times.
  std::vector<std::string> ErrorLogLines() const {
    std::vector<std::string> lines;
    const std::string text = folder.ReadFile(u"appdata\\temp\\errlog.log");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at).substr(9));
      at = end + 2;
    }
    return lines;
  }

  // Reads 1 MiB at a time up to the reported length, as a host does: false at the first
  // read that fails, answers 0 with no bytes before the end, or gives other bytes.
  bool ReadsToTheLength(std::uint32_t handle, std::string* why) const {
    const std::uint64_t length = ApiGetLength(handle);
    std::string buffer(MiB, '\0');
    for (std::uint64_t at = 0; at < length;) {
      std::uint32_t done = 0;
      const std::uint32_t result = ApiRead(handle, &buffer[0], MiB, &done);
      if (result != 0 || done == 0) {
        *why = "at " + std::to_string(at) + " of " + std::to_string(length) + ": result " + std::to_string(result) +
               " with " + std::to_string(done) + " bytes";
        return false;
      }
      for (std::uint32_t b = 0; b < done; ++b)
        if (buffer[b] != ByteAt(at + b)) {
          *why = "byte " + std::to_string(at + b) + " differs";
          return false;
        }
      at += done;
    }
    return true;
  }

  test::ScopedTestOs os;
  test::ScopedProcess process;  // after the layer: torn down under it
  test::TempFolder folder;
  ContentId id{{0x27, 0x05, 0x1E}};
  std::string description;
  std::uint32_t h = BAD;
};

struct AgreementCase {
  const char* label;
  std::function<void(std::string&)> change;  // of the description file's bytes
  std::string reason;                        // after "description refused: "; empty: the content opens
};

TEST_F(LengthAgreementTest, ADisagreeingDescriptionIsRefusedAndAnAgreeingOneReadsToItsLength) {
  const AgreementCase cases[] = {
      {"as written", [](std::string&) {}, ""},
      // Bytes no record covers are not claimed present: the content opens and they read
      // as pending.
      {"a gap between records", [](std::string& b) { Put32(b, Record(2) + 8, MiB / 2); }, ""},
      {"the first record past 0",
       [](std::string& b) {
         Put64(b, Record(0), 4096);
         Put32(b, Record(0) + 8, MiB - 4096);
       },
       ""},
      {"records 0 and 1 swapped",
       [](std::string& b) {
         const std::string first = b.substr(Record(0), INDEX_RECORD_SIZE);
         b.replace(Record(0), INDEX_RECORD_SIZE, b.substr(Record(1), INDEX_RECORD_SIZE));
         b.replace(Record(1), INDEX_RECORD_SIZE, first);
       },
       "records out of order: index record 1 starts at 0, before the end of record 0 at 2097152; records ascend "
       "by start and do not overlap"},
      {"a record starting at 2^50", [](std::string& b) { Put64(b, Record(1), std::uint64_t(1) << 50); },
       "record past the length: index record 1 covers bytes 1125899906842624 to 1125899907891200 of a content of "
       "5242880"},
      {"a record whose end passes 64 bits", [](std::string& b) { Put64(b, Record(4), ~std::uint64_t(0) - 5); },
       "record past the length: index record 4 covers bytes 18446744073709551610 to 18446744073710600186 of a "
       "content of 5242880"},
      {"a header length of 1 with 5 MiB of pieces", [](std::string& b) { Put64(b, HEADER_TOTAL_LENGTH, 1); },
       "lengths disagree: the header says 1 bytes, the pieces add up to 5242880"},
      {"a header length past the pieces", [](std::string& b) { Put64(b, HEADER_TOTAL_LENGTH, LENGTH + MiB); },
       "lengths disagree: the header says 6291456 bytes, the pieces add up to 5242880"},
  };
  std::uint8_t next = 0;
  for (const AgreementCase& c : cases)
    for (const bool image : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (image ? ", a host's image" : ", a description file"));
      id.bytes[15] = ++next;  // entries outlive an open: each case its own content
      std::string bytes = description;
      c.change(bytes);
      // The image is the file's layout with its plain text ended by a NUL.
      std::vector<std::uint8_t> imageBytes(bytes.begin(), bytes.end());
      imageBytes.push_back(0);
      if (!image) folder.WriteFile(DescriptionFile(), bytes);
      const std::size_t logged = ErrorLogLines().size();
      os.facts.threadErrors.clear();
      h = ApiOpen(&id, OV_GENERIC_READ, image ? imageBytes.data() : nullptr);
      std::vector<std::string> lines = ErrorLogLines();
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
      if (c.reason.empty()) {
        ASSERT_NE(h, BAD);
        EXPECT_EQ(ApiGetLength(h), LENGTH);
        std::string why;
        EXPECT_TRUE(ReadsToTheLength(h, &why)) << why;
        EXPECT_TRUE(lines.empty());
      } else {
        EXPECT_EQ(h, BAD) << "opened with length " << (h == BAD ? 0 : ApiGetLength(h));
        const std::string where = image ? "" : Utf16ToUtf8(SystemPathText(folder.Child(DescriptionFile()))) + " -- ";
        EXPECT_EQ(lines, std::vector<std::string>{where + "open " + Utf16ToUtf8(ContentIdText(id)) +
                                                  " failed, err(13): description refused: " + c.reason});
        ASSERT_FALSE(os.facts.threadErrors.empty());
        EXPECT_EQ(os.facts.threadErrors.back(), err::INVALID_DATA);
      }
      if (h != BAD) ApiClose(h);
      h = BAD;
    }
}

}  // namespace
}  // namespace orvane
