#include <gtest/gtest.h>

#include "piece_fixture.h"
#include "pieces/written_files.h"

namespace orvane {
namespace {

using test::OsCall;
using test::Rule;

// 100 pieces of 10 bytes, none of them open in the handle: each is asked by its path.
class WrittenFilesTest : public test::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    std::vector<test::PieceSpec> specs;
    for (int i = 0; i < 100; ++i) specs.push_back({"f" + std::to_string(i) + ".bin", 10u * i, 10, "d"});
    Describe(specs);
    for (int i = 0; i < 100; ++i) PutP(u"d\\f" + test::Widen(std::to_string(i)) + u".bin", "0123456789");
  }
};

// A flush asks each file once however often, and in whatever order, it was written:
// the notes stay bounded by the pieces written, not by the writes.
TEST_F(WrittenFilesTest, EachFileWrittenIsAskedOncePerFlush) {
  for (int round = 0; round < 50; ++round)
    for (std::uint64_t start : {0, 990, 500, 10, 500, 0}) NotePieceWritten(pieces.written, start);
  for (std::uint64_t start = 0; start < 1000; start += 10) NotePieceWritten(pieces.written, start);
  EXPECT_LE(pieces.written.starts.size(), 2 * 100u + 64u);
  os.faults.ResetCounts();
  EXPECT_EQ(CheckWrittenFilesRemain(pieces), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::GetLinkCount), 100);
  // Nothing written since: nothing asked.
  EXPECT_EQ(CheckWrittenFilesRemain(pieces), 0u);
  EXPECT_EQ(os.faults.Calls(OsCall::GetLinkCount), 100);
}

// Only the system's "not there" counts as gone; a question it refuses is no alarm.
TEST_F(WrittenFilesTest, OnlyAFileTheSystemSaysIsGoneFailsTheFlush) {
  struct Case {
    const char* what;
    std::uint32_t answer;  // GetLinkCount's failure for f5.bin, or 0 to delete it
    std::uint32_t result;
  } cases[] = {
      {"deleted", 0, err::FILE_NOT_FOUND},
      {"its folder gone", err::PATH_NOT_FOUND, err::FILE_NOT_FOUND},
      {"refused", err::ACCESS_DENIED, 0},
      {"no memory to ask", err::NOT_ENOUGH_MEMORY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutP(u"d\\f5.bin", "0123456789");
    const std::string logBefore = temp.Exists(u"appdata\\temp\\errlog.log") ? ErrorLog() : "";
    NotePieceWritten(pieces.written, 40);
    NotePieceWritten(pieces.written, 50);
    if (c.answer == 0)
      temp.Remove(u"p\\d\\f5.bin");
    else
      os.faults.Fail(Rule(OsCall::GetLinkCount, c.answer, 1, u"f5.bin"));
    EXPECT_EQ(CheckWrittenFilesRemain(pieces), c.result);
    const std::string logged = (temp.Exists(u"appdata\\temp\\errlog.log") ? ErrorLog() : "").substr(logBefore.size());
    EXPECT_EQ(logged.find("f5.bin -- deleted before the flush") != std::string::npos, c.result != 0) << logged;
    EXPECT_EQ(logged.find("f4.bin"), std::string::npos);
    os.faults.ClearFaults();
  }
}

}  // namespace
}  // namespace orvane
