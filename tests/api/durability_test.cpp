// Which bytes a flush that answered 0 leaves durable, route by route and writeflags by
// writeflags, as docs/behaviour.md tabulates it; and the syncing flush (syncflush=1)
// that makes every one of them durable, names included.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/open_handle.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "diag/error_log.h"
#include "process/test_process.h"
#include "support/description_builder.h"
#include "support/power_cut_os.h"
#include "support/temp_folder.h"
#include "support/test_os.h"

namespace orvane {
namespace {

constexpr std::uint32_t WRITE = OV_GENERIC_READ | OV_GENERIC_WRITE;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

// The ways a byte reaches a piece file, the rows of the docs' table.
enum class Route {
  BIG_IN_PARTS,         // a piece of 2 MiB or more
  SMALL_IN_PARTS,       // a piece below 2 MiB, not written in one go
  WHOLE,                // a piece up to smallsize written in one go; content's average piece >= 128 KiB
  WHOLE_SMALL_AVERAGE,  // the same, average piece below 128 KiB
  ONE_FILE,             // the one-file form
};

const char* Name(Route r) {
  switch (r) {
    case Route::BIG_IN_PARTS: return "BigInParts";
    case Route::SMALL_IN_PARTS: return "SmallInParts";
    case Route::WHOLE: return "Whole";
    case Route::WHOLE_SMALL_AVERAGE: return "WholeSmallAverage";
    case Route::ONE_FILE: return "OneFile";
  }
  return "?";
}

// The table: written through (durable once a flush answered 0) without syncflush.
bool WrittenThrough(Route route, unsigned writeflags) {
  const bool unbufferedSmall = writeflags & 1, unbufferedBig = writeflags & 2, writeThrough = writeflags & 4;
  switch (route) {
    case Route::BIG_IN_PARTS: return unbufferedBig || writeThrough;
    case Route::SMALL_IN_PARTS: return unbufferedBig;
    case Route::WHOLE: return unbufferedSmall;
    case Route::WHOLE_SMALL_AVERAGE: return true;
    case Route::ONE_FILE: return false;
  }
  return false;
}

struct Layout {
  std::vector<test::PieceSpec> pieces;  // the first is the one written
  std::uint64_t at;                     // where the writes go
  std::vector<std::uint32_t> writes;    // back to back from `at`, then one flush
};

Layout LayoutOf(Route route) {
  switch (route) {
    case Route::BIG_IN_PARTS: return {{{"big.bin", 0, 4 * MiB, "d\\e"}}, 0, {4096, 4096}};
    case Route::SMALL_IN_PARTS: return {{{"small.bin", 0, 1 * MiB, "d\\e"}}, 8192, {4096, 4096}};
    case Route::WHOLE:
      return {{{"whole.bin", 0, 64 * KiB, "d\\e"}, {"rest.bin", 64 * KiB, 1 * MiB, ""}}, 0, {64 * KiB}};
    case Route::WHOLE_SMALL_AVERAGE:
      return {{{"whole.bin", 0, 64 * KiB, "d\\e"}, {"rest.bin", 64 * KiB, 64 * KiB, ""}}, 0, {64 * KiB}};
    case Route::ONE_FILE: return {{{"big.bin", 0, 4 * MiB, ""}}, 0, {4096, 4096}};
  }
  return {};
}

struct Case {
  Route route;
  unsigned writeflags;
  bool syncflush;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << Name(c.route) << "/writeflags" << c.writeflags << (c.syncflush ? "/syncflush" : "");
}

ContentId NextId() {
  static std::uint8_t next = 0;
  ContentId id{{0xD0, 0x4A, 0xB1}};
  id.bytes[14] = 0x19;
  id.bytes[15] = ++next;
  return id;
}

std::string Pattern(std::uint64_t at, std::uint64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(((at + i) * 131 >> 3) | 1);
  return bytes;
}

class DurabilityFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(process.Renew());
    os.facts.executablePath = folder.Child(u"host.exe");
    os.facts.folderIoUnit = 4096;  // the unbuffered routine needs a known sector
    folder.MakeFolder(u"p");
    folder.MakeFolder(u"appdata\\temp");
    InstallOs(&model);
  }
  void TearDown() override {
    if (h != BAD) ApiClose(h);
    InstallOs(&os.faults);
  }

  void Settings(unsigned writeflags, bool syncflush) {
    folder.WriteFile(u"appdata\\conf\\vorn.ini",
                     "[NET]\r\nblockcache=64\r\nread_time=0\r\nwrite_time=0\r\nwriteflags=" +
                         std::to_string(writeflags) + "\r\nsyncflush=" + std::to_string(syncflush ? 1 : 0) + "\r\n");
  }
  void Open(const Layout& layout, bool singleFile) {
    test::DescriptionBuilder builder(folder.Child(u"h"), folder.Child(u"p"));
    for (const test::PieceSpec& piece : layout.pieces) builder.AddPiece(piece);
    image = builder.Image();
    h = ApiOpen(&id, WRITE | (singleFile ? OV_OPEN_SINGLE_FILE : 0), image.data());
    ASSERT_NE(h, BAD);
  }
  void Write(std::uint64_t at, std::uint32_t count) {
    const std::string bytes = Pattern(at, count);
    ASSERT_EQ(ApiSetPointer(h, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32)), 0u);
    std::uint32_t done = 0;
    ASSERT_EQ(ApiWrite(h, bytes.data(), count, &done), 0u);
    ASSERT_EQ(done, count);
  }
  std::u16string PathOf(const test::PieceSpec& piece) const {
    std::u16string relative = piece.folder.empty() ? u"" : test::Widen(piece.folder) + u"\\";
    return folder.Child(u"p\\" + relative + test::Widen(piece.name));
  }
  std::u16string OneFilePath() const { return folder.Child(u"p\\" + ContentIdText(id) + u".ppft"); }
  // Whether what a cut now leaves of `path` holds the pattern at [at, at + count).
  bool Survives(const std::u16string& path, std::uint64_t at, std::uint64_t count, bool namesDurable) const {
    const std::optional<std::string> bytes = model.DurableBytes(path, namesDurable);
    return bytes && bytes->size() >= at + count &&
           bytes->compare(static_cast<std::size_t>(at), static_cast<std::size_t>(count), Pattern(at, count)) == 0;
  }

  test::ScopedTestOs os;
  test::PowerCutOs model{&os.faults};
  test::ScopedProcess process;  // after the layers: torn down under them
  test::TempFolder folder;
  ContentId id = NextId();
  std::vector<std::uint8_t> image;
  std::uint32_t h = BAD;
};

class DurabilityTest : public DurabilityFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(DurabilityTest, AFlushLeavesDurableWhatTheTableSays) {
  const Case& c = GetParam();
  const Layout layout = LayoutOf(c.route);
  const bool singleFile = c.route == Route::ONE_FILE;
  Settings(c.writeflags, c.syncflush);
  Open(layout, singleFile);
  std::uint64_t end = layout.at;
  for (std::uint32_t count : layout.writes) {
    Write(end, count);
    end += count;
  }
  ASSERT_EQ(ApiFlush(h), 0u);
  const std::u16string path = singleFile ? OneFilePath() : PathOf(layout.pieces[0]);
  const std::uint64_t at = layout.at, count = end - layout.at;

  // The flags the module asked for: write-through on every write open of the piece
  // exactly where the table says the bytes are written through.
  const bool through = WrittenThrough(c.route, c.writeflags);
  int opens = 0;
  for (const test::PowerCutOs::WriteOpen& open : model.WriteOpens()) {
    // The opens that write the bytes; trimming and syncing open existing files.
    if (open.path != path || open.disposition != fileopen::OPEN_ALWAYS) continue;
    ++opens;
    EXPECT_EQ((open.flags & fileopen::FLAG_WRITE_THROUGH) != 0, through) << "flags " << std::hex << open.flags;
  }
  EXPECT_GE(opens, 1);
  EXPECT_FALSE(model.WritesTo(path).empty());

  if (!c.syncflush) {
    EXPECT_EQ(model.FileSyncs(path), 0);
    EXPECT_EQ(Survives(path, at, count, true), through) << "data, names taken as durable";
    // No request ever makes a new file's name durable.
    EXPECT_FALSE(Survives(path, at, count, false)) << "the new file's name";
    return;
  }
  // Every byte, and the names on the way: each file and each folder synced once.
  EXPECT_TRUE(Survives(path, at, count, false));
  EXPECT_EQ(model.FileSyncs(path), 1);
  if (!singleFile) {
    EXPECT_EQ(model.FolderSyncs(folder.Child(u"p\\d\\e")), 1);
    EXPECT_EQ(model.FolderSyncs(folder.Child(u"p\\d")), 1);
    EXPECT_EQ(model.FolderSyncs(folder.Child(u"p")), 1);
  }
  // A flush with nothing new written syncs nothing again.
  ASSERT_EQ(ApiFlush(h), 0u);
  EXPECT_EQ(model.FileSyncs(path), 1);
}

TEST_F(DurabilityFixture, AFailedSyncIsTheFlushsAnswerAndTheNextFlushSyncsAgain) {
  const Layout layout = LayoutOf(Route::SMALL_IN_PARTS);
  Settings(5, true);
  Open(layout, false);
  Write(layout.at, 4096);
  const std::u16string path = PathOf(layout.pieces[0]);
  os.faults.Fail({test::OsCall::SyncFile, err::DISK_FULL, 0, 1, u"", false});
  EXPECT_EQ(ApiFlush(h), err::DISK_FULL);
  EXPECT_NE(folder.ReadFile(u"appdata\\temp\\errlog.log").find("small.bin -- sync err(112)!"), std::string::npos);
  EXPECT_EQ(model.FileSyncs(path), 0);
  // The folders synced all the same; only the file is owed.
  EXPECT_EQ(model.FolderSyncs(folder.Child(u"p\\d\\e")), 1);
  EXPECT_EQ(ApiFlush(h), 0u);
  EXPECT_EQ(model.FileSyncs(path), 1);
  EXPECT_TRUE(Survives(path, layout.at, 4096, false));
}

TEST_F(DurabilityFixture, ARangeFlushAndACloseSyncAsAFlushDoes) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "range flush");
    model.Reset();
    id = NextId();
    const Layout layout = LayoutOf(Route::BIG_IN_PARTS);
    Settings(0, true);
    ASSERT_TRUE(process.Renew());
    Open(layout, false);
    Write(layout.at, 4096);
    if (close) {
      ApiClose(h);
      h = BAD;
    } else {
      EXPECT_EQ(ApiFlushRange(h, layout.at + 4096), 0u);
    }
    const std::u16string path = PathOf(layout.pieces[0]);
    EXPECT_EQ(model.FileSyncs(path), 1);
    EXPECT_TRUE(Survives(path, layout.at, 4096, false));
    if (h != BAD) ApiClose(h);
    h = BAD;
    folder.Remove(u"p\\d");
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> all;
  for (Route r :
       {Route::BIG_IN_PARTS, Route::SMALL_IN_PARTS, Route::WHOLE, Route::WHOLE_SMALL_AVERAGE, Route::ONE_FILE})
    for (unsigned w = 0; w < 8; ++w)
      for (bool sync : {false, true}) all.push_back({r, w, sync});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Routes, DurabilityTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           return std::string(Name(test.param.route)) + "_writeflags" +
                                  std::to_string(test.param.writeflags) + (test.param.syncflush ? "_syncflush" : "");
                         });

}  // namespace
}  // namespace orvane
