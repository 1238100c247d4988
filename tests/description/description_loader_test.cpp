#include <gtest/gtest.h>

#include <vector>

#include "config/settings.h"
#include "description/content_entry.h"
#include "description/description_loader.h"
#include "description/rc4.h"
#include "description_fixture.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

using test::AppendIndexRecord;
using test::HeaderFields;
using test::HeaderImage;
using test::OsCall;

const DescriptionKey TEST_KEY = {0x3A, 0x91, 0x07, 0xC4, 0x5E, 0x22, 0xF0, 0x68};
const std::string PLAIN = "<d h=\"C:\\h\"><f n=\"a\" s=\"10\"/></d>";

// Sees every read's size and can report a file larger than it is.
class RecordingOs : public OsWrapper {
 public:
  // Forwards to the platform OS, so real files are still read while this object is installed. It
  // must be gone before another test expects the plain OS.
  RecordingOs() : OsWrapper(&PlatformOs()) { InstallOs(this); }
  ~RecordingOs() override { InstallOs(nullptr); }

  std::uint32_t OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags, OsHandle* file) override {
    openAccess = access;
    openShare = share;
    openDisposition = disposition;
    openFlags = flags;
    return OsWrapper::OpenFile(path, access, share, disposition, flags, file);
  }
  std::uint32_t Read(OsHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    readSizes.push_back(count);
    return OsWrapper::Read(file, buffer, count, done);
  }
  // The surplus is added to the true size, while reads still end where the file does.
  std::uint32_t GetFileSize(OsHandle file, std::uint64_t* size) override {
    ++sizeQueries;
    std::uint32_t result = OsWrapper::GetFileSize(file, size);
    *size += extraSize;
    return result;
  }

  std::uint64_t extraSize = 0;
  std::vector<std::uint32_t> readSizes;
  int sizeQueries = 0;
  std::uint32_t openAccess = 0, openShare = 0, openDisposition = 0, openFlags = 0;
};

class LoadDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.descriptionRoot = folder_.path();
    settings_.descriptionKey = TEST_KEY;
    for (int i = 0; i < 16; ++i) id_.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  }

  void WriteDescription(const std::string& bytes) { folder_.WriteFile(u"Kelmar\\cf\\" + ContentIdText(id_), bytes); }
  // A description with `records` index records and `body` as its text, optionally with more bytes behind.
  std::string Description(const std::string& body, std::uint32_t records = 0, std::uint8_t flags = 0) {
    HeaderFields fields;
    fields.totalLength = 0x10;  // the end of the texts' one piece
    fields.availableLength = 4;
    fields.flags = flags;
    fields.textLength = static_cast<std::uint32_t>(body.size());
    fields.recordCount = records;
    std::string bytes = HeaderImage(fields);
    for (std::uint32_t i = 0; i < records; ++i) AppendIndexRecord(bytes, i * 10, 10, i);
    return bytes + body;
  }
  std::uint32_t Load() { return LoadDescription(settings_, id_, &header, &text); }

  std::string header;
  std::string text;

 private:
  test::TempFolder folder_;
  ContentId id_{};
  Settings settings_;
};

// RC4 combines the text with a key stream by XOR, so the same Apply enciphers and deciphers. Its
// state moves on with each byte, hence a new Rc4 for each text.
std::string Encipher(std::string text) {
  Rc4(TEST_KEY.data(), TEST_KEY.size()).Apply(reinterpret_cast<std::uint8_t*>(&text[0]), text.size());
  return text;
}

TEST_F(LoadDescriptionTest, HandsOnTheHeaderImageAndThePlainText) {
  const std::string file = Description(PLAIN, 2, 0x5A);
  WriteDescription(file);
  ASSERT_EQ(Load(), 0u);
  // Two records make the image 32 + 2 * 32 = 96 bytes long.
  EXPECT_EQ(header, file.substr(0, 96));  // as stored, byte 18 included
  EXPECT_EQ(text, PLAIN);
  EXPECT_EQ(text.c_str()[text.size()], '\0');
}

TEST_F(LoadDescriptionTest, WithoutRecordsTheTextFollowsTheHeader) {
  WriteDescription(Description(PLAIN) + "trailing bytes are not read");
  ASSERT_EQ(Load(), 0u);
  EXPECT_EQ(header.size(), 32u);
  EXPECT_EQ(text, PLAIN);
}

TEST_F(LoadDescriptionTest, RefusesFilesShorterThanTheirHeaderSays) {
  EXPECT_EQ(Load(), DESCRIPTION_UNAVAILABLE);  // no file at all
  const std::string whole = Description(PLAIN, 3);
  // The cuts leave nothing, part of the header, the header alone, part of the records (which end
  // at 32 + 3 * 32 = 128), and all but the last byte of the text.
  for (std::size_t size : {std::size_t(0), std::size_t(31), std::size_t(32), std::size_t(100), whole.size() - 1}) {
    WriteDescription(whole.substr(0, size));
    EXPECT_EQ(Load(), DESCRIPTION_UNAVAILABLE) << size << " of " << whole.size() << " bytes";
  }
  WriteDescription(whole);
  EXPECT_EQ(Load(), 0u);
}

TEST_F(LoadDescriptionTest, DeciphersATextThatIsNotPlain) {
  WriteDescription(Description(Encipher(PLAIN), 1));
  ASSERT_EQ(Load(), 0u);
  EXPECT_EQ(text, PLAIN);
}

TEST_F(LoadDescriptionTest, ATextStartingWithNeitherFormIsBadFormat) {
  // A text is accepted when it starts with '<', either as stored or once deciphered. The last case
  // deciphers to a leading space, so the check must be made again after deciphering.
  for (const std::string& bad :
       {std::string(), std::string(" ") + PLAIN, std::string("\xEF\xBB\xBF") + PLAIN, Encipher(" " + PLAIN)}) {
    WriteDescription(Description(bad));
    EXPECT_EQ(Load(), err::BAD_FORMAT) << bad.size() << " bytes";
  }
}

TEST_F(LoadDescriptionTest, AnEntryBuiltFromTheLoadKeepsByte18Zero) {
  const std::string file = Description(PLAIN, 1, 0xFF);
  WriteDescription(file);
  ASSERT_EQ(Load(), 0u);
  // Load() hands on byte 18 as stored, here 0xFF; it is BuildContentEntry that clears it in the
  // entry's copy.
  auto entry = BuildContentEntry(text.c_str(), &header);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->header.size(), 64u);
  EXPECT_EQ(entry->header[18], 0);
  std::string expected = file.substr(0, 64);
  expected[18] = 0;
  EXPECT_EQ(entry->header, expected);
  // The length comes from the piece, whose s="10" is hexadecimal and so 16, not from the total
  // length of 10 in the header.
  EXPECT_EQ(entry->describedLength, 0x10u);
}

TEST_F(LoadDescriptionTest, PassesOnTheCodeOfAFailedReadAndClosesTheFile) {
  WriteDescription(Description(PLAIN, 2));
  struct Failure {
    OsCall call;
    int skip;
  };
  // The header, the index records, the text, and the size query.
  for (Failure f : {Failure{OsCall::Read, 0}, Failure{OsCall::Read, 1}, Failure{OsCall::Read, 2},
                    Failure{OsCall::GetFileSize, 0}}) {
    // A new test OS for each round starts the call counts at zero and drops the fault of the round
    // before.
    test::ScopedTestOs os;
    os.faults.Fail(test::Fault(f.call, err::READ_FAULT, f.skip));
    EXPECT_EQ(Load(), err::READ_FAULT) << test::OsCallName(f.call) << " after " << f.skip;
    EXPECT_EQ(os.faults.Calls(OsCall::OpenFile), 1);
    EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), 1);
  }
  test::ScopedTestOs os;
  // Unlike a failed read, a failed open does not pass on its own code, and there is no handle to
  // close.
  os.faults.Fail(test::Fault(OsCall::OpenFile, err::ACCESS_DENIED));
  EXPECT_EQ(Load(), DESCRIPTION_UNAVAILABLE);
  EXPECT_EQ(os.faults.Calls(OsCall::CloseHandle), 0);
}

TEST_F(LoadDescriptionTest, ReadsSequentiallyInChunksOf128KiB) {
  const std::string longText = "<" + std::string(300000 - 1, 'x');
  WriteDescription(Description(longText, 5000));
  // Installed only after the file is written, so that what it records belongs to the load.
  RecordingOs os;
  ASSERT_EQ(Load(), 0u);
  EXPECT_EQ(header.size(), 32u + 32u * 5000u);
  EXPECT_EQ(text, longText);
  // The header is read first. The records take 5000 * 32 = 160000 bytes, read as 131072 and 28928;
  // the text's 300000 are read as 131072 twice and 37856. No read spans two of these parts.
  const std::vector<std::uint32_t> expected = {32, 131072, 160000 - 131072, 131072, 131072, 300000 - 2 * 131072};
  EXPECT_EQ(os.readSizes, expected);
  EXPECT_EQ(os.openAccess, fileopen::GENERIC_READ_ACCESS);
  EXPECT_EQ(os.openShare, fileopen::SHARE_ALL);
  EXPECT_EQ(os.openDisposition, fileopen::OPEN_EXISTING);
  EXPECT_EQ(os.openFlags, fileopen::FLAG_SEQUENTIAL_SCAN);
}

TEST_F(LoadDescriptionTest, AFileThatShrinksWhileReadIsUnavailable) {
  // The header announces 500 bytes more text than the file holds, and the size query
  // claims they are there, as when the file is cut after its size was taken.
  WriteDescription(Description(PLAIN + std::string(500, ' '), 1).substr(0, 64 + PLAIN.size()));
  RecordingOs os;
  // Without this surplus the size check would refuse the file, and the read that comes up short
  // would not be reached.
  os.extraSize = 500;
  EXPECT_EQ(Load(), DESCRIPTION_UNAVAILABLE);
}

TEST_F(LoadDescriptionTest, ATextOver1GiBIsRefusedBeforeAnythingIsRead) {
  HeaderFields fields;
  // One byte past the limit, the smallest length that is refused.
  fields.textLength = MAX_DESCRIPTION_TEXT + 1;
  WriteDescription(HeaderImage(fields) + "<");
  RecordingOs os;
  os.extraSize = std::uint64_t(1) << 40;  // the file claims to be large enough
  EXPECT_EQ(Load(), DESCRIPTION_UNAVAILABLE);
  // The single read is the header, which has to be read to learn the text length. No size query
  // follows, so the limit is checked before the file size.
  EXPECT_EQ(os.readSizes.size(), 1u);
  EXPECT_EQ(os.sizeQueries, 0);
}

}  // namespace
}  // namespace orvane
