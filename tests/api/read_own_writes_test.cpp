// A handle reads its own writes: whatever holds them (the handle's buffered ranges, a
// small whole-piece write still on the completion thread, the files), every read
// through the writing handle answers as one plain file given the same calls does.
// Other handles see the writes once the writer has flushed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/handle_table.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "description/content_id.h"
#include "os/os.h"
#include "settings_fixture.h"
#include "support/description_builder.h"
#include "support/plain_file.h"

namespace orvane {
namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t READ_WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;

// A 256 KiB piece in segments of 64 KiB, two small pieces written whole, a 300 KiB piece.
constexpr std::uint64_t SMALL0 = 256 * KIB, SMALL1 = 264 * KIB, LAST = 272 * KIB, TOTAL = LAST + 300 * KIB;

// The records give a.bin four segments of 64 KiB and the other pieces one each, laid back to back
// up to TOTAL, 572 KiB. A write in b.bin completes its segment only when it reaches the end of all
// 300 KiB.
test::DescriptionBuilder Content(const test::TempFolder& folder) {
  test::DescriptionBuilder b(folder.Child(u"h"), folder.Child(u"p"));
  b.AddPiece({"a.bin", 0, 256 * KIB, ""})
      .AddPiece({"s0.bin", SMALL0, 8 * KIB, ""})
      .AddPiece({"s1.bin", SMALL1, 8 * KIB, ""})
      .AddPiece({"b.bin", LAST, 300 * KIB, ""});
  for (std::uint64_t at = 0; at < SMALL0; at += 64 * KIB) b.AddRecord({at, 64 * KIB, 0});
  b.AddRecord({SMALL0, 8 * KIB, 0}).AddRecord({SMALL1, 8 * KIB, 0}).AddRecord({LAST, 300 * KIB, 0});
  return b;
}

// Values run from 1 to 251, never 0, so a written byte differs from the zeros of an untouched
// file. The i / 509 term shifts the pattern, which would otherwise repeat every 251 bytes and hide
// a read from the wrong offset. With seed 1 the first bytes are 32, 39, 46.
std::string Bytes(std::uint32_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (i * 7 + seed * 31 + i / 509) % 251);
  return s;
}

enum class Kind { WRITE, READ, FLUSH, FAIL_WRITES, HEAL };

struct Op {
  Kind kind;
  // RunCase moves the pointer here before every op, so one op does not depend on where the last
  // one left it.
  std::uint64_t position = 0;
  std::uint32_t count = 0;
  std::uint32_t code = 0;  // what a write or flush answers
};
// A non-zero code is a failure the case expects; the number of bytes taken is then not compared
// with the count.
Op W(std::uint64_t at, std::uint32_t n, std::uint32_t code = 0) { return {Kind::WRITE, at, n, code}; }
Op R(std::uint64_t at, std::uint32_t n) { return {Kind::READ, at, n}; }
Op F(std::uint32_t code = 0) { return {Kind::FLUSH, 0, 0, code}; }
Op BREAK_DISK() { return {Kind::FAIL_WRITES}; }  // every piece-file write fails with DISK_FULL
Op MEND_DISK() { return {Kind::HEAL}; }

struct Case {
  const char* name;
  bool filesFirst;  // every piece file exists from the start, all zeros
  std::vector<Op> ops;
  bool needsPool = false;  // the flush finds a failure only where the bytes were buffered
};

// Positions are picked against the 64 KiB segments of a.bin. W(1000, 5000) covers 1000 to 5999, so
// R(5999, 2) takes its last byte and the first one after it. In the last case W(10 * KIB, 54 *
// KIB) ends exactly at 64 KiB, which completes the segment and sends it out during the write, so
// the write itself meets the broken disk.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"inside a range", false, {W(1000, 5000), R(2000, 1000), R(1000, 5000)}},
      {"a range and the file bytes around it", true, {W(1000, 5000), R(0, 10000), R(5999, 2)}},
      {"across a range's end into written-out bytes",
       true,
       {W(0, 30 * KIB), F(), W(1000, 2000), R(500, 10 * KIB), R(2999, 2)}},
      {"across two ranges", true, {W(60 * KIB, 2 * KIB), W(64 * KIB + 100, KIB), R(59 * KIB, 8 * KIB)}},
      {"rewrites, extensions and a write past the cached bytes",
       true,
       {W(0, 10 * KIB), W(2 * KIB, KIB), W(5 * KIB, 10 * KIB), W(20 * KIB, 100), R(0, 24 * KIB), R(14 * KIB, 7 * KIB)}},
      {"a range cut at a piece end, the rest cached beyond it",
       true,
       {W(250 * KIB, 4 * KIB), W(254 * KIB, 20 * KIB), R(248 * KIB, 30 * KIB)}},
      {"a pending small piece", false, {W(SMALL0, 8 * KIB), R(SMALL0, 8 * KIB), R(SMALL0 + 100, 100)}},
      {"small pieces between ranges",
       true,
       {W(255 * KIB, 512), W(SMALL0, 16 * KIB), W(LAST + 10, 10), R(250 * KIB, 40 * KIB)}},
      {"the content's end", true, {W(TOTAL - 100, 50), R(TOTAL - 200, 400), R(TOTAL - 60, 100)}},
      {"a read after a failed write-out",
       true,
       {W(1000, 3000), BREAK_DISK(), F(err::DISK_FULL), R(0, 8 * KIB), MEND_DISK(), R(0, 8 * KIB), F(), R(0, 8 * KIB)},
       true},
      {"a write whose write-out fails takes nothing",
       true,
       {W(0, 10 * KIB), BREAK_DISK(), W(10 * KIB, 54 * KIB, err::DISK_FULL), R(0, 64 * KIB), MEND_DISK(),
        W(10 * KIB, 54 * KIB), R(0, 64 * KIB)}},
  };
  return cases;
}

// Distinct ids keep the contents apart: RunCase uses numbers from 1 up, the other tests 0x51 and
// 0x52.
ContentId Id(std::uint8_t n) {
  ContentId id{};
  id.bytes[0] = n;
  id.bytes[8] = 0x7B;
  return id;
}

// A host buffer aligned for unbuffered reads.
class AlignedBytes {
 public:
  // The 4096 spare bytes leave room to move forward to the next 4096 boundary: an address 16 bytes
  // past one moves by 4080, and one already on a boundary moves by 0 thanks to the outer
  // remainder.
  explicit AlignedBytes(std::size_t size) : storage_(size + 4096) {
    const auto raw = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + (4096 - raw % 4096) % 4096;
  }
  char* data() { return data_; }
  std::string Bytes(std::size_t n) const { return std::string(data_, n); }

 private:
  std::vector<char> storage_;
  // Points into storage_, which is therefore not resized after the constructor.
  char* data_;
};

class ReadOwnWritesOtherTest : public test::SettingsFixture {
 protected:
  void SetUp() override {
    // The base writes the settings file and renews the process; a test that needs other settings
    // calls WriteSettings again before its first open.
    SettingsFixture::SetUp();
    folder.MakeFolder(u"p");
  }
};

// One way of running all the cases: the settings lines, the unit for unbuffered access and the
// open flag.
struct Setting {
  const char* name;
  const char* net;
  // 0 leaves the test layer's own volume facts in place.
  std::uint32_t ioUnit;
  bool singleFile;
  // Has to agree with `net`: false where blockcache=0 leaves no pool to buffer in, so that cases
  // with needsPool are skipped.
  bool pool;
};

class ReadOwnWritesTest : public test::SettingsFixture, public ::testing::WithParamInterface<Setting> {
 protected:
  // Does not call the base SetUp, because WriteSettings does the same work with this parameter's
  // lines. The p folder is made by RunCase, anew for each case.
  void SetUp() override {
    if (GetParam().ioUnit) UseIoUnit(GetParam().ioUnit);
    WriteSettings(GetParam().net);
  }

  std::u16string PiecePath(const test::PieceSpec& piece) const { return u"p\\" + test::Widen(piece.name); }

  // Plays the ops on a handle and on a plain file side by side and returns the first difference as
  // text, or an empty string when they agree. The loop ends at the first difference, as later ones
  // would mostly follow from it.
  std::string RunCase(const Case& c, unsigned index) {
    const ContentId id = Id(static_cast<std::uint8_t>(index + 1));
    // The cases share one folder, so piece files left by the last case would otherwise supply
    // bytes this one did not write.
    folder.Remove(u"p");
    folder.MakeFolder(u"p");
    const test::DescriptionBuilder description = Content(folder);
    // Cases that read around their writes need the files, so that unwritten bytes read as zeros.
    // The cases without them read only bytes they have written.
    if (c.filesFirst)
      for (const auto& piece : description.Layout().pieces)
        folder.WriteFile(PiecePath({piece.name, piece.start, piece.size, ""}),
                         std::string(static_cast<std::size_t>(piece.size), '\0'));
    test::PlainFile plain(folder.Child(u"plain.bin"), TOTAL);
    std::vector<std::uint8_t> image = description.Image();
    const std::uint32_t h = ApiOpen(&id, READ_WRITE | (GetParam().singleFile ? OV_OPEN_SINGLE_FILE : 0), image.data());
    if (h == BAD) return "the handle did not open";
    std::string wrong;
    // Each write takes the next seed, so stale bytes of an earlier write show up as a difference.
    unsigned seed = index * 100;
    for (std::size_t i = 0; i < c.ops.size() && wrong.empty(); ++i) {
      const Op& op = c.ops[i];
      const std::string at = "op " + std::to_string(i) + ": ";
      // The cast loses nothing, since the positions lie within a content of 572 KiB.
      ApiSetPointer(h, static_cast<std::uint32_t>(op.position), 0);
      switch (op.kind) {
        case Kind::WRITE: {
          const std::string bytes = Bytes(op.count, ++seed);
          std::uint32_t done = 0;
          const std::uint32_t code = ApiWrite(h, bytes.data(), op.count, &done);
          // The plain file gets only the bytes the handle reported as taken. After a failed write
          // that took nothing it stays as it was, and the next read proves that the handle kept
          // nothing of it either.
          plain.Write(op.position, bytes.data(), done);
          if (code != op.code || (code == 0 && done != op.count))
            wrong = at + "write answered " + std::to_string(code) + " with " + std::to_string(done);
          break;
        }
        case Kind::READ: {
          // Near the end the plain file sets the length too: R(TOTAL - 200, 400) can yield only
          // 200 bytes.
          const std::string want = plain.Read(op.position, op.count);
          // The filler makes bytes that were counted as read but not filled in stand out from the
          // zeros of an untouched file.
          std::string got(op.count, '\x55');
          std::uint32_t done = 0;
          const std::uint32_t code = ApiRead(h, &got[0], op.count, &done);
          got.resize(done);
          if (code != 0 || got.size() != want.size()) {
            wrong = at + "read answered " + std::to_string(code) + " with " + std::to_string(done) + " of " +
                    std::to_string(want.size());
          } else if (got != want) {
            // Both strings have the same length and differ, so the search stops before their end.
            std::size_t x = 0;
            while (got[x] == want[x]) ++x;
            wrong = at + "byte " + std::to_string(static_cast<std::uint8_t>(got[x])) + " at " +
                    std::to_string(op.position + x) + ", the plain file has " +
                    std::to_string(static_cast<std::uint8_t>(want[x]));
          } else if (DecodeHandle(TheProcess().handles, h)->position != op.position + done) {
            // Looked at only once the bytes agree: the pointer must have moved by the bytes
            // delivered, so R(TOTAL - 60, 100) leaves it at TOTAL.
            wrong =
                at + "the read left the position at " + std::to_string(DecodeHandle(TheProcess().handles, h)->position);
          }
          break;
        }
        case Kind::FLUSH:
          if (std::uint32_t code = ApiFlush(h); code != op.code) wrong = at + "flush answered " + std::to_string(code);
          break;
        case Kind::FAIL_WRITES:
          // Both write calls fail, so the case holds whichever of them a setting uses. The faults
          // stay until HEAL or the end of the case.
          for (test::OsCall call : {test::OsCall::WriteOverlapped, test::OsCall::WriteAt})
            os.faults.Fail({call, err::DISK_FULL, 0, -1, u""});
          break;
        case Kind::HEAL: os.faults.ClearFaults(); break;
      }
    }
    // An early end of the loop can leave the disk broken. The faults must go before the close,
    // which may still have ranges to write, and before the next case, which uses the same test
    // layer.
    os.faults.ClearFaults();
    ApiClose(h);
    ApiDelete(&id);
    // Agreement with a plain file that itself failed proves nothing, so this fails the case even
    // when no difference was found.
    if (!plain.ok()) wrong += " (the plain file failed)";
    return wrong;
  }
};

TEST_P(ReadOwnWritesTest, EveryReadAnswersAsAPlainFileGivenTheSameCalls) {
  unsigned index = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Without a pool the bytes went out before the disk broke, and the flush would have nothing
    // left to fail on.
    if (c.needsPool && !GetParam().pool) continue;
    const std::string wrong = RunCase(c, index++);
    EXPECT_TRUE(wrong.empty()) << wrong;
  }
}

// A handle that reads unbuffered cannot cut its reads at a range's edge: the ranges a
// read touches go out first, and one whose write-out fails is laid over the read.
TEST_F(ReadOwnWritesOtherTest, AnUnbufferedReaderReadsItsOwnWritesToo) {
  WriteSettings("smallsize=0\r\n");
  const ContentId id = Id(0x51);
  std::vector<std::uint8_t> image = Content(folder).Image();
  test::PlainFile plain(folder.Child(u"plain.bin"), TOTAL);
  const std::uint32_t h = ApiOpen(&id, READ_WRITE | OV_OPEN_UNBUFFERED_READ, image.data());
  ASSERT_NE(h, BAD);
  AlignedBytes got(16 * KIB);
  // The reads start on multiples of 4096 and take 16 KiB, as unbuffered access needs, while the
  // writes lie unaligned inside them. The second step writes 5000 to 5099 and reads 4096 to 20479
  // with the disk broken, so those 100 bytes can come only from the buffered range.
  struct Step {
    std::uint64_t write;
    std::uint32_t count;
    bool breakDisk;  // the write-out the read asks for fails
    std::uint64_t read;
  } steps[] = {{1000, 3000, false, 0}, {5000, 100, true, 4096}, {70 * KIB, 10, false, 64 * KIB}};
  unsigned seed = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.read);
    const std::string bytes = Bytes(step.count, ++seed);
    ApiSetPointer(h, static_cast<std::uint32_t>(step.write), 0);
    std::uint32_t done = 0;
    ASSERT_EQ(ApiWrite(h, bytes.data(), step.count, &done), 0u);
    plain.Write(step.write, bytes.data(), done);
    // Set after the write has been accepted, so the fault meets only the write-out that the read
    // starts.
    if (step.breakDisk) os.faults.Fail({test::OsCall::WriteOverlapped, err::DISK_FULL, 0, -1, u""});
    ApiSetPointer(h, static_cast<std::uint32_t>(step.read), 0);
    // The read answers 0 even in the step whose write-out fails.
    EXPECT_EQ(ApiRead(h, got.data(), 16 * KIB, &done), 0u);
    EXPECT_EQ(done, 16 * KIB);
    EXPECT_TRUE(got.Bytes(done) == plain.Read(step.read, 16 * KIB));
    os.faults.ClearFaults();
  }
  EXPECT_EQ(ApiFlush(h), 0u);  // the range whose write-out failed stayed buffered
  ApiClose(h);
  ApiDelete(&id);
}

// Another handle sees nothing of a write still buffered, and everything once the
// writer's flush has returned 0, the small whole-piece writes included.
TEST_F(ReadOwnWritesOtherTest, OtherHandlesSeeTheWritesOnceTheWriterFlushed) {
  WriteSettings("smallsize=64\r\n");
  const ContentId id = Id(0x52);
  std::vector<std::uint8_t> image = Content(folder).Image();
  const std::uint32_t writer = ApiOpen(&id, READ_WRITE, image.data());
  ASSERT_NE(writer, BAD);
  const std::uint32_t reader = ApiOpen(&id, OV_GENERIC_READ, image.data());
  ASSERT_NE(reader, BAD);
  // Reads through the reader's handle and returns just the bytes it reported, so a short read
  // fails the comparison by its length.
  auto read = [&](std::uint64_t at, std::uint32_t n, std::uint32_t* code) {
    std::string got(n, '\0');
    std::uint32_t done = 0;
    ApiSetPointer(reader, static_cast<std::uint32_t>(at), 0);
    *code = ApiRead(reader, &got[0], n, &done);
    got.resize(done);
    return got;
  };
  const std::string old = Bytes(64 * KIB, 1), cached = Bytes(100, 2), small = Bytes(16 * KIB, 3);
  std::uint32_t done = 0, code = 0;
  ASSERT_EQ(ApiWrite(writer, old.data(), 64 * KIB, &done), 0u);  // a whole segment goes out at once
  ASSERT_EQ(ApiFlush(writer), 0u);
  ApiSetPointer(writer, 1000, 0);
  // 100 bytes inside a 64 KiB segment do not complete it and stay buffered in the writer.
  ASSERT_EQ(ApiWrite(writer, cached.data(), 100, &done), 0u);
  ApiSetPointer(writer, static_cast<std::uint32_t>(SMALL0), 0);
  // 16 KiB from SMALL0 cover s0.bin and s1.bin exactly, so both go the way of whole small pieces.
  ASSERT_EQ(ApiWrite(writer, small.data(), 16 * KIB, &done), 0u);

  // The range read includes the buffered bytes 1000 to 1099, which must still show their old
  // values here.
  EXPECT_TRUE(read(0, 64 * KIB, &code) == old);
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(ApiFlush(writer), 0u);
  std::string now = old;
  now.replace(1000, 100, cached);
  EXPECT_TRUE(read(0, 64 * KIB, &code) == now);
  EXPECT_TRUE(read(SMALL0, 16 * KIB, &code) == small);
  EXPECT_EQ(code, 0u);
  ApiClose(reader);
  ApiClose(writer);
  ApiDelete(&id);
}

// The settings cover buffered and unbuffered writing, no pool, and a handle opened for a single
// file. The names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Routines, ReadOwnWritesTest,
                         ::testing::Values(Setting{"Overlapped", "smallsize=64\r\nwriteflags=4\r\n", 0, false, true},
                                           Setting{"Unbuffered", "smallsize=64\r\nwriteflags=7\r\n", 512, false, true},
                                           Setting{"NoPool", "blockcache=0\r\nsmallsize=64\r\n", 0, false, false},
                                           Setting{"OneFile", "", 0, true, true}),
                         [](const ::testing::TestParamInfo<Setting>& item) { return std::string(item.param.name); });

}  // namespace
}  // namespace orvane
