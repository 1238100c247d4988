#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <random>
#include <set>

#include "piece_fixture.h"
#include "pieces/kept_read_files.h"
#include "pieces/piece_files.h"
#include "pieces/read_path.h"

namespace orvane {
namespace {

using test::Pattern;

// The table of kept pieces against a set: entries come and go at random starts (many of
// one piece size, so their homes crowd), and every start is found exactly while it is
// kept, however the probe runs around the ones dropped before it.
TEST(KeptPieceTable, FindsEveryKeptStartAndNoDroppedOne) {
  std::mt19937_64 random(5);
  KeptReadFiles kept;
  std::set<std::uint64_t> model;
  auto someStart = [&] { return random() % 2 ? (random() % 300) * 4194304ull : random() % 5000; };
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t start = someStart();
    switch (random() % 3) {
      case 0:
        EXPECT_EQ(KeptPieceFor(kept, start).start, start);
        model.insert(start);
        break;
      case 1:
        DropKeptPiece(kept, start);
        model.erase(start);
        break;
      default: {
        KeptPiece* found = FindKeptPiece(kept, start);
        ASSERT_EQ(found != nullptr, model.count(start) == 1) << "step " << step << ", start " << start;
        if (found) {
          EXPECT_EQ(found->start, start);
        }
      }
    }
    if (step % 1000 != 0) continue;
    for (std::uint64_t each : model) {
      ASSERT_NE(FindKeptPiece(kept, each), nullptr) << "step " << step;
    }
  }
  CloseKeptReadFiles(kept);
  for (std::uint64_t each : model) EXPECT_EQ(FindKeptPiece(kept, each), nullptr);
}

// Counts the files the module holds open: every successful file open until its close.
class OpenFileCount : public OsWrapper {
 public:
  explicit OpenFileCount(OsLayer* target) : OsWrapper(target) { InstallOs(this); }
  ~OpenFileCount() override { InstallOs(target()); }

  std::uint32_t OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags, OsHandle* file) override {
    std::uint32_t result = OsWrapper::OpenFile(path, access, share, disposition, flags, file);
    std::lock_guard<std::mutex> guard(mutex_);
    if (result == 0) open_.insert(*file);
    return result;
  }
  std::uint32_t CloseHandle(OsHandle handle) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open_.erase(handle);
    }
    return OsWrapper::CloseHandle(handle);
  }
  std::size_t Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_.size();
  }

 private:
  std::mutex mutex_;
  std::set<OsHandle> open_;
};

constexpr std::uint64_t TOTAL = 350;

// Three pieces: a [0,100), d\b [100,150), c [150,350); reads keep their files.
class KeptReadFilesTest : public test::PieceFixture {
 protected:
  void SetUp() override {
    PieceFixture::SetUp();
    pieces.readFiles.limit = 256;
    os.facts.fakeClock = true;
  }
  void Content(const std::vector<test::RecordSpec>& records) {
    Describe({{"a.bin", 0, 100, ""}, {"b.bin", 100, 50, "d"}, {"c.bin", 150, 200, ""}}, records);
  }
  void Put(char tag, std::initializer_list<std::uint64_t> starts) {
    for (std::uint64_t start : starts) {
      const PieceRecord& piece = Piece(start);
      const std::string bytes = Pattern(tag, piece.start, static_cast<std::size_t>(piece.size));
      tag == 'H' ? PutH(RelativePath(piece), bytes) : PutP(RelativePath(piece), bytes);
    }
  }
  struct Outcome {
    std::uint32_t result;
    std::string bytes;
  };
  Outcome Read(std::uint64_t position, std::uint32_t count) {
    cursor = position;
    std::string bytes(count, '\0');
    std::uint32_t done = 0;
    std::uint32_t result = ReadContent(pieces, cursor, bytes.data(), count, &done);
    bytes.resize(done);
    return {result, bytes};
  }
  int Opens() const { return static_cast<int>(recorder->opens.size()); }
};

TEST_F(KeptReadFilesTest, RandomReadsWithinAFewPiecesOpenEachOnceAndTheCloseLetsThemGo) {
  Content({{0, TOTAL, TOTAL}});
  Put('H', {0, 100, 150});
  OpenFileCount files(recorder.get());
  const std::size_t before = files.Open();
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t at = random() % TOTAL;
    const std::uint32_t count = static_cast<std::uint32_t>(1 + random() % (TOTAL - at));
    Outcome out = Read(at, count);
    ASSERT_EQ(out.result, 0u);
    ASSERT_TRUE(out.bytes == Pattern('H', at, count)) << at << " " << count;
  }
  EXPECT_EQ(Opens(), 3);
  EXPECT_EQ(files.Open() - before, 3u);
  TearDownHandlePieces(pieces);
  EXPECT_EQ(files.Open(), before);
}

TEST_F(KeptReadFilesTest, TheLimitBoundsTheOpenFilesAndTheLeastRecentlyUsedGoesFirst) {
  Content({{0, TOTAL, TOTAL}});
  Put('H', {0, 100, 150});
  pieces.readFiles.limit = 2;
  OpenFileCount files(recorder.get());
  const std::size_t before = files.Open();
  struct Step {
    std::uint64_t at;
    int opens;  // opens so far
  } steps[] = {{10, 1}, {110, 2}, {120, 2}, {160, 3}, {120, 3}, {20, 4}, {170, 5}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    EXPECT_TRUE(Read(step.at, 5).bytes == Pattern('H', step.at, 5));
    EXPECT_EQ(Opens(), step.opens);
    EXPECT_LE(files.Open() - before, 2u);
  }
  // One read over all three pieces keeps the limit too, also with its read in flight.
  EXPECT_TRUE(Read(0, TOTAL).bytes == Pattern('H', 0, TOTAL));
  EXPECT_LE(files.Open() - before, 2u);
}

// Past a limit of dozens, one close walk lets the oldest sixteenth of the limit go: the
// pieces used longest ago, and no others.
TEST_F(KeptReadFilesTest, AtALargerLimitTheOldestGoTogether) {
  constexpr std::uint64_t PIECES = 40, SIZE = 5;
  std::vector<test::PieceSpec> specs;
  for (std::uint64_t i = 0; i < PIECES; ++i) specs.push_back({"p" + std::to_string(i) + ".bin", i * SIZE, SIZE, ""});
  Describe(specs, {{0, static_cast<std::uint32_t>(PIECES * SIZE), static_cast<std::uint32_t>(PIECES * SIZE)}});
  for (std::uint64_t i = 0; i < PIECES; ++i) {
    const PieceRecord& piece = Piece(i * SIZE);
    PutH(RelativePath(piece), Pattern('H', piece.start, SIZE));
  }
  pieces.readFiles.limit = 32;
  OpenFileCount files(recorder.get());
  const std::size_t before = files.Open();
  // Pieces 1 and 0 are read last before the limit is passed, 2 and 3 longest ago.
  std::vector<std::uint64_t> order;
  for (std::uint64_t i = 2; i < 32; ++i) order.push_back(i);
  order.insert(order.end(), {1, 0, 32});
  for (std::uint64_t i : order) ASSERT_TRUE(Read(i * SIZE, 1).bytes == Pattern('H', i * SIZE, 1)) << i;
  EXPECT_EQ(files.Open() - before, 31u);
  for (std::uint64_t gone : {2, 3}) EXPECT_EQ(FindKeptPiece(pieces.readFiles, gone * SIZE), nullptr) << gone;
  for (std::uint64_t i = 4; i <= 32; ++i) EXPECT_NE(FindKeptPiece(pieces.readFiles, i * SIZE), nullptr) << i;
  for (std::uint64_t kept : {0, 1}) EXPECT_NE(FindKeptPiece(pieces.readFiles, kept * SIZE), nullptr) << kept;
}

// Present bytes look in the h folder first, pending ones in the p folder; a piece in
// both folders keeps one file of each, so reads that alternate open nothing more.
TEST_F(KeptReadFilesTest, EachStretchReadsTheFolderAFreshOpenWouldChoose) {
  Content({{0, 100, 100}, {100, 250, 0}});
  Put('H', {0, 100, 150});
  Put('P', {100, 150});
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(Read(90, 20).bytes == Pattern('H', 90, 10) + Pattern('P', 100, 10));
    EXPECT_TRUE(Read(160, 10).bytes == Pattern('P', 160, 10));
  }
  EXPECT_EQ(Opens(), 3);  // a from h, b from p, c from p
}

// What a fresh open would find, a kept file finds too once the handle has a reason to
// look again: the recheck time for a folder that lacked the piece, a flush for a
// replaced file, a failed read, the handle's own write of the piece.
TEST_F(KeptReadFilesTest, AKeptFileGivesWayWhereAFreshOpenWouldReadOtherBytes) {
  Content({{0, TOTAL, TOTAL}});
  Put('P', {0, 100, 150});
  EXPECT_TRUE(Read(0, 10).bytes == Pattern('P', 0, 10));
  Put('H', {0});  // the piece turns up in the h folder, where present bytes look first
  os.facts.ticks += MISSING_RECHECK_MS - 1;
  EXPECT_TRUE(Read(0, 10).bytes == Pattern('P', 0, 10));  // not asked again yet
  os.facts.ticks += 1;
  EXPECT_TRUE(Read(0, 10).bytes == Pattern('H', 0, 10));

  // A host that replaces piece files flushes first (OV_FlushFileBuffers lets go of
  // the kept files after its write-out); the next read opens the new file.
  LetKeptReadFilesGo(pieces.readFiles);
  temp.WriteFile(u"h\\new.bin", Pattern('N', 0, 100));
  ASSERT_TRUE(temp.Rename(u"h\\new.bin", u"h\\a.bin"));
  EXPECT_TRUE(Read(0, 10).bytes == Pattern('N', 0, 10));

  // A failed read lets the file go: the next read opens the piece afresh.
  Put('H', {150});
  EXPECT_TRUE(Read(160, 10).bytes == Pattern('H', 160, 10));
  PutH(u"c.bin", Pattern('H', 150, 20));
  EXPECT_EQ(Read(160, 100).result, err::PATH_NOT_FOUND);
  EXPECT_EQ(FindKeptPiece(pieces.readFiles, 150), nullptr);

  // The handle's own write of a piece lets go of its read files.
  EXPECT_TRUE(Read(110, 10).bytes == Pattern('P', 110, 10));
  ASSERT_NE(FindKeptPiece(pieces.readFiles, 100), nullptr);
  const PieceRecord& b = Piece(100);
  ASSERT_EQ(OpenPieceForWrite(pieces, RelativePath(b), b, 1), 0u);
  EXPECT_EQ(FindKeptPiece(pieces.readFiles, 100), nullptr);
}

// Present pieces kept only in the p folder: once the h folder is found to lack a
// piece's folder, the next pieces of that folder are not looked for there until the
// recheck time has passed; a piece the p folder lacks is still looked for in h.
TEST_F(KeptReadFilesTest, AFolderTheHFolderLacksIsNotAskedForEveryPiece) {
  Describe({{"a.bin", 0, 100, ""}, {"b1.bin", 100, 50, "d"}, {"b2.bin", 150, 50, "d"}, {"b3.bin", 200, 50, "d"}},
           {{0, 250, 250}});
  PutP(u"d\\b1.bin", Pattern('P', 100, 50));
  PutP(u"d\\b2.bin", Pattern('P', 150, 50));
  EXPECT_TRUE(Read(100, 100).bytes == Pattern('P', 100, 100));
  EXPECT_EQ(recorder->OpensOf(HPath(u"d\\b1.bin")), 1);
  EXPECT_EQ(recorder->OpensOf(HPath(u"d\\b2.bin")), 0);
  PutH(u"d\\b3.bin", Pattern('H', 200, 50));  // the folder turns up in h, with a piece p lacks
  EXPECT_TRUE(Read(200, 50).bytes == Pattern('H', 200, 50));
  CloseKeptReadFiles(pieces.readFiles);
  PutH(u"d\\b2.bin", Pattern('H', 150, 50));
  EXPECT_TRUE(Read(150, 10).bytes == Pattern('P', 150, 10));  // within the recheck time
  os.facts.ticks += MISSING_RECHECK_MS;
  CloseKeptReadFiles(pieces.readFiles);
  EXPECT_TRUE(Read(150, 10).bytes == Pattern('H', 150, 10));
}

// Reads that go on inside the piece and stretch of the last one skip the lookups, but
// never past what would change the answer: the stretch's end, the content turning
// complete (pending bytes then come from the h folder first), a file let go.
TEST_F(KeptReadFilesTest, ReadsThatGoOnInsideAPieceFollowEveryChangeAFreshOpenWouldSee) {
  Content({{0, 100, 100}, {100, 250, 30}});  // b: 30 bytes present, then pending
  Put('H', {0, 100, 150});
  Put('P', {100, 150});
  EXPECT_TRUE(Read(100, 10).bytes == Pattern('H', 100, 10));
  EXPECT_TRUE(Read(110, 10).bytes == Pattern('H', 110, 10));
  EXPECT_TRUE(Read(120, 15).bytes == Pattern('H', 120, 10) + Pattern('P', 130, 5));  // across the stretch's end
  EXPECT_TRUE(Read(135, 5).bytes == Pattern('P', 135, 5));
  entry.runtime.availableLength = TOTAL;  // complete: pending bytes look in h first
  EXPECT_TRUE(Read(140, 5).bytes == Pattern('H', 140, 5));
  PutH(u"d\\b.bin", Pattern('H', 100, 48));  // cut short under the handle
  EXPECT_EQ(Read(145, 5).result, err::PATH_NOT_FOUND);
  Put('H', {100});
  EXPECT_TRUE(Read(145, 5).bytes == Pattern('H', 145, 5));
}

TEST_F(KeptReadFilesTest, AForgottenContentKeepsNoFileOpen) {
  Content({{0, TOTAL, TOTAL}});
  Put('H', {0, 100, 150});
  OpenFileCount files(recorder.get());
  const std::size_t before = files.Open();
  EXPECT_TRUE(Read(0, TOTAL).bytes == Pattern('H', 0, TOTAL));
  EXPECT_EQ(files.Open() - before, 3u);
  entry.runtime.forgotten.store(true);                          // what OV_DeleteFile does to the shared entry
  EXPECT_TRUE(Read(0, TOTAL).bytes == Pattern('H', 0, TOTAL));  // reads go on as before
  EXPECT_EQ(files.Open(), before);
}

// After a flush each kept file is read again only while its name still leads to it, so
// a host's change made before the flush is seen, and an unchanged file is not opened
// again where the system lets a held file's name go (POSIX systems; Windows closes all).
TEST_F(KeptReadFilesTest, AfterAFlushAKeptFileIsReadOnlyWhileItsNameLeadsToIt) {
  struct Case {
    const char* name;
    std::function<void(test::TempFolder&)> change;
    std::uint32_t result;
    char tag;  // whose bytes the read finds; 0: none
  } cases[] = {
      {"unchanged", [](test::TempFolder&) {}, 0, 'H'},
      {"replaced by a rename over it",
       [](test::TempFolder& t) {
         t.WriteFile(u"h\\new.bin", Pattern('N', 0, 100));
         ASSERT_TRUE(t.Rename(u"h\\new.bin", u"h\\a.bin"));
       },
       0, 'N'},
      {"renamed away", [](test::TempFolder& t) { ASSERT_TRUE(t.Rename(u"h\\a.bin", u"h\\gone.bin")); },
       err::FILE_NOT_FOUND, 0},
      {"deleted", [](test::TempFolder& t) { t.Remove(u"h\\a.bin"); }, err::FILE_NOT_FOUND, 0},
  };
  Content({{0, TOTAL, TOTAL}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put('H', {0});
    EXPECT_TRUE(Read(0, 10).bytes == Pattern('H', 0, 10));
    [[maybe_unused]] const int opens = Opens();  // checked on POSIX systems only
#ifdef _WIN32
    LetKeptReadFilesGo(pieces.readFiles);  // Windows: the host may act only once the files are closed
    c.change(temp);
#else
    c.change(temp);
    LetKeptReadFilesGo(pieces.readFiles);
#endif
    const Outcome after = Read(0, 10);
    EXPECT_EQ(after.result, c.result);
    if (c.tag != 0) {
      EXPECT_TRUE(after.bytes == Pattern(c.tag, 0, 10));
    }
    if (c.tag == 'H') {
#ifdef _WIN32
      EXPECT_EQ(Opens(), opens + 1);  // closed at the flush, opened again
#else
      EXPECT_EQ(Opens(), opens);  // confirmed, not opened again
#endif
    }
    CloseKeptReadFiles(pieces.readFiles);
    temp.Remove(u"h\\gone.bin");
  }
}

// A kept file lets the host rename its piece file at any time. Replacing or deleting
// it works at once on POSIX systems; Windows keeps the name of a file that a handle
// holds until the handle lets go, even with delete sharing, so there a host flushes
// first (or closes the handle), and then both work.
TEST_F(KeptReadFilesTest, AKeptFileLetsTheHostRenameReplaceAndDeleteThePieceFile) {
  Content({{0, TOTAL, TOTAL}});
  Put('H', {0, 100, 150});
  EXPECT_TRUE(Read(0, TOTAL).bytes == Pattern('H', 0, TOTAL));
  EXPECT_TRUE(temp.Rename(u"h\\a.bin", u"h\\moved.bin"));
  EXPECT_FALSE(temp.Exists(u"h\\a.bin"));
#ifdef _WIN32
  CloseKeptReadFiles(pieces.readFiles);  // what OV_FlushFileBuffers does after its write-out
#endif
  temp.WriteFile(u"h\\other.bin", "x");
  EXPECT_TRUE(temp.Rename(u"h\\other.bin", u"h\\c.bin"));
  EXPECT_EQ(temp.ReadFile(u"h\\c.bin"), "x");
  temp.Remove(u"h\\d\\b.bin");
  EXPECT_FALSE(temp.Exists(u"h\\d\\b.bin"));
}

}  // namespace
}  // namespace orvane
