/*
 * Drives ReadContent on a handle opened for unbuffered reads, over two 4096-byte pieces that lie
 * end to end. The tests put piece files in the p or h folder, read through the fixture's Read into
 * an aligned buffer, and check the result code, the count, the bytes and the position. Host reads
 * are seen through the recorder, while os.faults makes chosen ones fail or come back short.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "piece_fixture.h"
#include "pieces/read_path.h"

namespace orvane {
namespace {

using test::OsCall;
using test::Pattern;
using test::Rule;

constexpr std::size_t ALIGNMENT = 4096;
constexpr std::uint8_t CANARY = 0xA5;

// A host buffer aligned for unbuffered reads, with guard bytes behind the asked count.
class AlignedBuffer {
 public:
  // Moving data_ up to a boundary uses at most 4095 of the 8192 extra bytes, so at least 4097
  // canaries stay behind the asked size.
  explicit AlignedBuffer(std::size_t size) : storage_(size + 2 * ALIGNMENT, CANARY) {
    std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(storage_.data());
    // The outer modulo leaves an aligned start alone: a remainder of 16 shifts by 4080, a
    // remainder of 0 by 0 instead of 4096.
    data_ = storage_.data() + (ALIGNMENT - raw % ALIGNMENT) % ALIGNMENT;
  }
  std::uint8_t* data() { return data_; }
  // The range is not checked against the asked size, which lets a test look at the canaries behind
  // it.
  std::string Bytes(std::size_t from, std::size_t count) const {
    return std::string(reinterpret_cast<const char*>(data_) + from, count);
  }

 private:
  std::vector<std::uint8_t> storage_;
  std::uint8_t* data_;
};

class ReadUnbufferedTest : public test::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    pieces.flags = OV_GENERIC_READ | OV_OPEN_UNBUFFERED_READ;
    // Positions 0 to 8191 are covered, so 8192 is the first one without a piece.
    Describe({{"a.bin", 0, 4096, ""}, {"b.bin", 4096, 4096, ""}}, {{0, 8192, 0}});
  }
  // Clears the count first, so that one left by an earlier call cannot satisfy a check.
  std::uint32_t Read(std::uint64_t position, std::uint32_t count, AlignedBuffer& buffer, std::uint32_t* done) {
    cursor = position;
    *done = 0;
    return ReadContent(pieces, cursor, buffer.data(), count, done);
  }
};

// Zeros stand only for bytes the file does not hold: a read that comes back short
// inside the file is tried once more, then fails, and the position stays.
TEST_F(ReadUnbufferedTest, AReadShortInsideTheFileIsRetriedThenFails) {
  struct Case {
    int shortReads;
    std::uint32_t result;
  } cases[] = {{1, 0}, {2, err::READ_FAULT}};
  PutP(u"a.bin", Pattern('P', 0, 4096));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortReads);
    // One read cut to 512 bytes is made good by the second try; two use that up as well and end in
    // READ_FAULT.
    os.faults.Fail(test::ShortTransfer(OsCall::ReadOverlapped, 512, c.shortReads));
    AlignedBuffer buffer(4096);
    std::uint32_t done = 0;
    EXPECT_EQ(Read(0, 4096, buffer, &done), c.result);
    os.faults.ClearFaults();
    if (c.result == 0) {
      EXPECT_EQ(done, 4096u);
      EXPECT_TRUE(buffer.Bytes(0, 4096) == Pattern('P', 0, 4096)) << "no byte the file holds may read as zero";
    } else {
      EXPECT_EQ(done, 0u);
      EXPECT_EQ(cursor, 0u);
    }
  }
}

TEST_F(ReadUnbufferedTest, AShortPieceFileReadsAsZerosAndNothingPassesTheHostsBuffer) {
  PutP(u"a.bin", Pattern('P', 0, 600));
  AlignedBuffer buffer(2048);
  std::uint32_t done = 0;
  ASSERT_EQ(Read(0, 1000, buffer, &done), 0u);
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(cursor, 1000u);
  EXPECT_EQ(buffer.Bytes(0, 600), Pattern('P', 0, 600));
  EXPECT_EQ(buffer.Bytes(600, 400), std::string(400, '\0'));
  // The second unit ends at 1024, so 24 bytes past the count must be held back.
  EXPECT_EQ(buffer.Bytes(1000, 1048), std::string(1048, static_cast<char>(CANARY)));
  // 1000 bytes are two 512-byte units: one straight into the buffer, one through a bounce buffer.
  ASSERT_EQ(recorder->reads.size(), 2u);
  EXPECT_EQ(recorder->reads[0].count, 512u);
  EXPECT_EQ(recorder->reads[1].count, 512u);
  EXPECT_EQ(recorder->reads[1].offset, 512u);
  EXPECT_EQ(recorder->opens.back().flags, fileopen::FLAG_OVERLAPPED | fileopen::FLAG_NO_BUFFERING);
}

TEST_F(ReadUnbufferedTest, OneCallReadsAtMostToTheEndOfThePiece) {
  PutP(u"a.bin", Pattern('P', 0, 4096));
  PutH(u"b.bin", Pattern('H', 4096, 4096));
  AlignedBuffer buffer(8192);
  std::uint32_t done = 0;
  // The range asked for runs to 8192, but the first piece ends at 4096, which leaves 512 bytes for
  // this call.
  ASSERT_EQ(Read(3584, 4608, buffer, &done), 0u);
  EXPECT_EQ(done, 512u);
  EXPECT_EQ(buffer.Bytes(0, 512), Pattern('P', 3584, 512));
  ASSERT_EQ(Read(4096, 4096, buffer, &done), 0u);  // found in the h folder after the p folder
  EXPECT_EQ(done, 4096u);
  EXPECT_EQ(buffer.Bytes(0, 4096), Pattern('H', 4096, 4096));
}

TEST_F(ReadUnbufferedTest, AnEmptyPieceFileReadsAsZeros) {
  PutP(u"a.bin", "");
  AlignedBuffer buffer(4096);
  std::uint32_t done = 0;
  ASSERT_EQ(Read(0, 4096, buffer, &done), 0u);
  EXPECT_EQ(done, 4096u);
  EXPECT_EQ(buffer.Bytes(0, 4096), std::string(4096, '\0'));
}

TEST_F(ReadUnbufferedTest, OtherFailuresAreReturnedAtOnceOrOnCompletion) {
  PutP(u"a.bin", Pattern('P', 0, 4096));
  AlignedBuffer buffer(4096);
  for (bool atCompletion : {false, true}) {
    os.faults.ClearFaults();
    // The fault is set for one read, yet the error comes back: unlike a short read, it is not
    // tried again.
    os.faults.Fail(Rule(OsCall::ReadOverlapped, err::READ_FAULT, 1, u"", atCompletion));
    std::uint32_t done = 0;
    EXPECT_EQ(Read(0, 4096, buffer, &done), err::READ_FAULT) << atCompletion;
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(cursor, 0u);
    EXPECT_FALSE(IsValidHandle(pieces.pFile));  // the piece's files are closed
  }
}

TEST_F(ReadUnbufferedTest, AMissingPieceGivesTheOpensErrorAndNoPieceNothing) {
  AlignedBuffer buffer(4096);
  std::uint32_t done = 0;
  EXPECT_EQ(Read(0, 512, buffer, &done), err::FILE_NOT_FOUND);
  // Past the last piece the read succeeds with no bytes, whereas a described piece without a file
  // is an error.
  EXPECT_EQ(Read(8192, 512, buffer, &done), 0u);
  EXPECT_EQ(done, 0u);
}

}  // namespace
}  // namespace orvane
