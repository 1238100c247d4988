// The write path and the flushes against a stand-in write-out routine that keeps the
// content in memory, so every branch is checked without files.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "cache/flush.h"
#include "cache/write_path.h"
#include "pieces/write_out.h"
#include "support/test_os.h"
#include "write_test_handle.h"

namespace orvane {
namespace {

using test::DescriptionBuilder;

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * 1024;

// What the stand-in routine does on one call: fail with `code`, or deal with at most
// `dealt` bytes (all when negative); or take the run and write none of it, as a write
// that fails when it completes, found (with `laterCode`) by the handle's next wait.
struct Outcome {
  std::uint32_t code = 0;
  std::int64_t dealt = -1;
  std::uint32_t laterCode = 0;
};

struct Call {
  std::uint64_t position;
  std::uint32_t count;
  bool operator==(const Call& o) const { return position == o.position && count == o.count; }
};

void PrintTo(const Call& c, std::ostream* os) { *os << "{" << c.position << ", " << c.count << "}"; }

// The content as the stand-in routine wrote it, and what it was asked.
struct FakeDisk {
  std::string bytes;
  std::vector<Call> calls;
  std::deque<Outcome> outcomes;  // consumed one per call; empty: deal with everything
  test::FakeFacts* clock = nullptr;
  std::uint32_t ticksPerCall = 0;
  std::mt19937* failures = nullptr;  // when set, one call in eight fails with DISK_FULL
};

FakeDisk* theDisk = nullptr;

// The stand-in write-out strategy: each run lands in theDisk's bytes.
class FakeWriteOut final : public WriteOutStrategy {
 public:
  std::uint32_t WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count, std::uint32_t* done,
                         HandlePieces& pieces) const override;
};

std::uint32_t FakeWriteOut::WriteRun(const std::uint8_t* source, std::uint64_t position, std::uint32_t count,
                                     std::uint32_t* done, HandlePieces& pieces) const {
  *done = 0;
  FakeDisk& disk = *theDisk;
  disk.calls.push_back({position, count});
  if (disk.clock) disk.clock->ticks += disk.ticksPerCall;
  Outcome outcome;
  if (!disk.outcomes.empty()) {
    outcome = disk.outcomes.front();
    disk.outcomes.pop_front();
  }
  if (disk.failures && (*disk.failures)() % 8 == 0) outcome.code = err::DISK_FULL;
  if (outcome.code != 0) return outcome.code;
  if (outcome.laterCode != 0) {
    pieces.pendingError.Keep(outcome.laterCode);
    *done = count;
    return 0;
  }
  // Like the piece routines: nothing is dealt with at or past the content's end.
  // The disk is in memory, so every position inside it fits its index type.
  const auto at = static_cast<std::size_t>(position);
  const std::size_t room = position < disk.bytes.size() ? disk.bytes.size() - at : 0;
  std::size_t n = std::min<std::size_t>(count, room);
  if (outcome.dealt >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(outcome.dealt));
  std::memcpy(&disk.bytes[at], source, n);
  *done = static_cast<std::uint32_t>(n);
  return 0;
}

std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed * 13) % 53);
  return s;
}

// Four 1 MiB segments in a 4 MiB piece, then one 4 MiB segment (more than the pool
// gives at once) in a second piece.
DescriptionBuilder BigSegments() {
  DescriptionBuilder b(u"h", u"p");
  b.AddPiece({"a.bin", 0, 4 * MIB, ""}).AddPiece({"b.bin", 4 * MIB, 4 * MIB, ""});
  for (std::uint32_t i = 0; i < 4; ++i) b.AddRecord({std::uint64_t(i) * MIB, MIB, 0});
  b.AddRecord({4 * MIB, 4 * MIB, 0});
  return b;
}

// One 1 MiB segment over sixteen pieces of 64 KiB.
DescriptionBuilder SmallPieces() {
  DescriptionBuilder b(u"h", u"p");
  b.AddPieces(16, 64 * KIB);
  b.AddRecord({0, MIB, 0});
  return b;
}

using test::WriteResult;

// The handle, the stand-in routine in place of the real ones, the pool at a chosen size.
class WriteEnv {
 public:
  explicit WriteEnv(std::int32_t poolMiB) : pool_(poolMiB) {
    os.facts.fakeClock = true;
    theDisk = &disk;
    void* run = AllocateBlocks(pool_.pool, 2 * MIB);
    firstRun_ = run;
    if (run) ReleaseBlocks(pool_.pool, run, 2 * MIB);
  }
  ~WriteEnv() { theDisk = nullptr; }

  void Use(const DescriptionBuilder& description) {
    handle_.reset();
    handle_ = std::make_unique<test::TestHandle>(description, settings, pool_.pool, completion_, errorLog_);
    handle_->pinnedWriteOut = &fakeWriteOut_;
    handle_->pieces.writeOut = &fakeWriteOut_;
    // The disk and the model hold the whole content in memory.
    const auto length = static_cast<std::size_t>(description.TotalLength());
    disk.bytes.assign(length, '\0');
    disk.calls.clear();
    disk.outcomes.clear();
    model.assign(length, '\0');
  }
  test::TestHandle& handle() { return *handle_; }

  // Writes at `position` as OV_WriteFile would, and applies what was taken to the model.
  WriteResult Write(std::uint64_t position, const std::string& bytes) {
    handle().position = position;
    std::uint32_t done = 0;
    std::uint32_t code = handle().Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    EXPECT_EQ(handle().position, position + done);
    if (done != 0) model.replace(static_cast<std::size_t>(position), done, bytes, 0, done);
    return {code, done};
  }

  // No pool block is left in use: the first 2 MiB run is free again.
  bool PoolIsFree() {
    void* run = AllocateBlocks(pool_.pool, 2 * MIB);
    if (run) ReleaseBlocks(pool_.pool, run, 2 * MIB);
    return run == firstRun_;
  }

  test::ScopedTestOs os;
  Settings settings;
  FakeDisk disk;
  std::string model;

 private:
  KeptAppData appData_;
  orvane::ErrorLog errorLog_{appData_};
  CompletionPort completion_;  // no port unless a test makes one
  FakeWriteOut fakeWriteOut_;
  test::ScopedPool pool_;
  void* firstRun_ = nullptr;
  std::unique_ptr<test::TestHandle> handle_;
};

// Cases whose outcome does not depend on the pool run with and without one.
class AnyPoolWriteTest : public ::testing::TestWithParam<std::int32_t>, protected WriteEnv {
 protected:
  AnyPoolWriteTest() : WriteEnv(GetParam()) { Use(BigSegments()); }
};
INSTANTIATE_TEST_SUITE_P(Pool, AnyPoolWriteTest, ::testing::Values(0, 16), test::PoolCaseName);

class CachedWriteTest : public ::testing::Test, protected WriteEnv {
 protected:
  CachedWriteTest() : WriteEnv(16) { Use(BigSegments()); }
};

TEST_F(CachedWriteTest, SmallWritesFillASegmentThatGoesOutOnceAtItsEnd) {
  for (std::uint32_t i = 0; i < MIB / (4 * KIB); ++i) {
    WriteResult r = Write(std::uint64_t(i) * 4 * KIB, Pattern(4 * KIB, i));
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(r.done, 4 * KIB);
    if (i + 1 < MIB / (4 * KIB)) {
      ASSERT_TRUE(disk.calls.empty()) << i;
    }
  }
  EXPECT_EQ(disk.calls, (std::vector<Call>{{0, MIB}}));
  // Kept until the flush finds its write landed, and not written again.
  ASSERT_EQ(handle().FlushAll(), 0u);
  EXPECT_EQ(disk.calls.size(), 1u);
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  EXPECT_EQ(disk.bytes, model);
  EXPECT_TRUE(PoolIsFree());
}

TEST_P(AnyPoolWriteTest, AWholeSegmentWithNothingCachedIsWrittenThrough) {
  WriteResult r = Write(MIB, Pattern(MIB, 1));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.done, MIB);
  EXPECT_EQ(disk.calls, (std::vector<Call>{{MIB, MIB}}));
  EXPECT_TRUE(handle().writeBack.ranges.empty());
}

TEST_P(AnyPoolWriteTest, AWriteAcrossSegmentsTakesOneStepEach) {
  WriteResult r = Write(0, Pattern(3 * MIB, 2));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.done, 3 * MIB);
  EXPECT_EQ(disk.calls, (std::vector<Call>{{0, MIB}, {MIB, MIB}, {2 * MIB, MIB}}));
}

TEST_F(CachedWriteTest, WithoutAPoolEveryWriteGoesThrough) {
  test::ScopedPool none(0);
  handle().writeBack.pool = &none.pool;
  EXPECT_EQ(Write(0, Pattern(4 * KIB, 3)).code, 0u);
  EXPECT_EQ(disk.calls, (std::vector<Call>{{0, 4 * KIB}}));
  EXPECT_TRUE(handle().writeBack.ranges.empty());
}

TEST_F(CachedWriteTest, AWriteMoreThan2MiBBeforeItsSegmentEndIsWrittenThrough) {
  EXPECT_EQ(Write(4 * MIB, Pattern(100, 4)).code, 0u);
  EXPECT_EQ(disk.calls, (std::vector<Call>{{4 * MIB, 100}}));
  EXPECT_EQ(Write(7 * MIB, Pattern(100, 5)).code, 0u);  // 1 MiB before the end: cached
  EXPECT_EQ(disk.calls.size(), 1u);
  EXPECT_EQ(handle().writeBack.ranges.size(), 1u);
}

// A write past the cached bytes of its segment's range would leave a hole in it: the
// range goes out as it stands, and the write is taken as if the segment held none.
TEST_F(CachedWriteTest, AWritePastTheCachedBytesSendsThemFirstAndIsTaken) {
  struct Case {
    const char* name;
    std::uint64_t position;
    std::uint32_t length;
    std::vector<Call> calls;    // what the routine is asked, in order
    std::uint64_t cachedStart;  // the range afterwards; filled 0: none
    std::uint32_t cachedFilled;
  } cases[] = {
      {"a few bytes past them", 10, 3, {{0, 5}}, 10, 3},
      {"far past them", 500 * KIB, 4 * KIB, {{0, 5}}, 500 * KIB, 4 * KIB},
      {"past them to the segment end", 10, MIB - 10, {{0, 5}, {10, MIB - 10}}, 0, 0},
      {"past them and past the segment end", 10, MIB, {{0, 5}, {10, MIB - 10}}, MIB, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(BigSegments());
    ASSERT_EQ(Write(0, Pattern(5, 6)).code, 0u);
    WriteResult r = Write(c.position, Pattern(c.length, 7));
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.done, c.length);
    EXPECT_EQ(disk.calls, c.calls);
    if (c.cachedFilled == 0) {
      EXPECT_TRUE(handle().writeBack.ranges.empty());
    } else {
      ASSERT_EQ(handle().writeBack.ranges.size(), 1u);
      EXPECT_EQ(handle().writeBack.ranges.begin()->second.start, c.cachedStart);
      EXPECT_EQ(handle().writeBack.ranges.begin()->second.filled, c.cachedFilled);
    }
    ASSERT_EQ(handle().FlushAll(), 0u);
    EXPECT_EQ(disk.bytes, model);
    EXPECT_TRUE(PoolIsFree());
  }
}

// The range's write-out fails: the write takes nothing, answers the routine's own
// code, and the range keeps its bytes for a later flush.
TEST_F(CachedWriteTest, AFailedWriteOutBeforeAWritePastTheCachedBytesKeepsBoth) {
  struct Case {
    Outcome outcome;
    std::uint32_t code;
  } cases[] = {{{err::DISK_FULL, -1}, err::DISK_FULL},
               {{0, 2}, err::WRITE_FAULT},
               {{0, -1, err::DISK_FULL}, err::DISK_FULL}};  // fails at completion
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.outcome.laterCode ? " at completion" : ""));
    Use(BigSegments());
    ASSERT_EQ(Write(0, Pattern(5, 6)).code, 0u);
    disk.outcomes = {c.outcome};
    WriteResult r = Write(10, Pattern(3, 7));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.done, 0u);
    ASSERT_EQ(handle().writeBack.ranges.size(), 1u);
    EXPECT_EQ(handle().writeBack.ranges.begin()->second.filled, 5u);
    ASSERT_EQ(handle().FlushAll(), 0u);
    EXPECT_EQ(disk.bytes, model);
  }
}

TEST_F(CachedWriteTest, CachedBytesGoOutAtThePieceEndOnlyOutsideOneFileMode) {
  for (bool singleFile : {false, true}) {
    SCOPED_TRACE(singleFile);
    Use(SmallPieces());
    if (singleFile) handle().pieces.flags |= OV_OPEN_SINGLE_FILE;
    for (std::uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Write(i * 16 * KIB, Pattern(16 * KIB, i)).code, 0u);
    if (singleFile) {
      EXPECT_TRUE(disk.calls.empty());
    }
    EXPECT_EQ(handle().FlushAll(), 0u);
    EXPECT_EQ(disk.calls, (std::vector<Call>{{0, 64 * KIB}}));
    EXPECT_TRUE(handle().writeBack.ranges.empty());
    EXPECT_EQ(disk.bytes, model);
  }
}

TEST_F(CachedWriteTest, AWritePastThePieceEndSendsThePieceAndCachesTheRest) {
  Use(SmallPieces());
  ASSERT_EQ(Write(0, Pattern(60 * KIB, 1)).code, 0u);
  WriteResult r = Write(60 * KIB, Pattern(8 * KIB, 2));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.done, 8 * KIB);
  EXPECT_EQ(disk.calls, (std::vector<Call>{{0, 64 * KIB}}));
  ASSERT_EQ(handle().writeBack.ranges.size(), 1u);
  EXPECT_EQ(handle().writeBack.ranges.begin()->second.start, 64 * KIB);
  EXPECT_EQ(handle().writeBack.ranges.begin()->second.filled, 4 * KIB);
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_EQ(disk.bytes, model);
}

// Every case ends with a flush; the content must then hold the last bytes written at
// every offset, and the pool must be free again.
TEST_P(AnyPoolWriteTest, OverlappingWritesKeepEveryByte) {
  struct Piece {
    std::uint64_t position;
    std::uint32_t length;
  };
  struct Case {
    const char* name;
    std::vector<Piece> writes;
  } cases[] = {
      {"inside the cached bytes", {{0, 100}, {10, 20}}},
      {"up to the end of the cached bytes", {{0, 100}, {50, 50}}},
      {"into and past the cached bytes", {{0, 100}, {50, 200}}},
      {"from inside to the segment end", {{0, 100}, {50, MIB - 50}}},
      {"from the range start past the segment end", {{0, 100}, {0, MIB + 10}}},
      {"before the range without meeting it", {{1000, 100}, {0, 500}}},
      {"before the range into its cached bytes", {{1000, 100}, {900, 150}}},
      {"before the range over all of it", {{1000, 100}, {900, 300}}},
      {"before the range past the segment end", {{1000, 100}, {900, MIB}}},
      {"over two segments with ranges", {{MIB - 100, 50}, {MIB + 10, 20}, {MIB - 200, 400}}},
      {"again and again", {{0, 10}, {10, 10}, {5, 10}, {0, 30}, {25, 100}, {3, 1}}},
      {"past the cached bytes, then into the hole", {{0, 100}, {200, 50}, {150, 10}, {90, 200}}},
      {"past the cached bytes of two segments", {{MIB - 100, 50}, {MIB - 10, 30}, {MIB + 100, 5}, {MIB + 200, 5}}},
  };
  unsigned seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(BigSegments());
    for (const Piece& w : c.writes) {
      WriteResult r = Write(w.position, Pattern(w.length, ++seed));
      ASSERT_EQ(r.code, 0u);
      ASSERT_EQ(r.done, w.length);
    }
    ASSERT_EQ(handle().FlushAll(), 0u);
    EXPECT_TRUE(handle().writeBack.ranges.empty());
    EXPECT_EQ(disk.bytes, model);
    EXPECT_TRUE(PoolIsFree());
  }
}

// A failed write-out leaves the range with its bytes and its former fill; the call
// takes nothing, and a later flush writes the range.
TEST_F(CachedWriteTest, AFailedWriteOutKeepsTheRangeForALaterFlush) {
  struct Case {
    const char* name;
    bool smallPieces;
    std::uint32_t cached;  // bytes cached first at 0
    std::uint32_t more;    // then written behind them
    Outcome outcome;
    std::uint32_t code;
  } cases[] = {
      {"segment end, routine error", false, 100, MIB - 100, {err::DISK_FULL, -1}, err::DISK_FULL},
      {"segment end, short", false, 100, MIB - 100, {0, 50}, err::WRITE_FAULT},
      {"piece end, routine error", true, 60 * KIB, 4 * KIB, {err::ACCESS_DENIED, -1}, err::ACCESS_DENIED},
      {"piece end, short of this call's bytes", true, 60 * KIB, 4 * KIB, {0, 100}, err::INVALID_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.smallPieces ? SmallPieces() : BigSegments());
    ASSERT_EQ(Write(0, Pattern(c.cached, 1)).code, 0u);
    disk.outcomes = {c.outcome};
    WriteResult r = Write(c.cached, Pattern(c.more, 2));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.done, 0u);
    ASSERT_EQ(handle().writeBack.ranges.size(), 1u);
    EXPECT_EQ(handle().writeBack.ranges.begin()->second.filled, c.cached);

    disk.calls.clear();
    EXPECT_EQ(handle().FlushAll(), 0u);
    EXPECT_EQ(disk.calls, (std::vector<Call>{{0, c.cached}}));
    EXPECT_TRUE(handle().writeBack.ranges.empty());
    EXPECT_EQ(disk.bytes, model);
    EXPECT_TRUE(PoolIsFree());
  }
}

TEST_F(CachedWriteTest, AFlushReportsAFailedRangeAndKeepsItUntilItGoesOut) {
  ASSERT_EQ(Write(100, Pattern(10, 1)).code, 0u);
  ASSERT_EQ(Write(MIB + 100, Pattern(10, 2)).code, 0u);
  disk.outcomes = {{err::DISK_FULL, -1}, {}};
  EXPECT_EQ(handle().FlushAll(), err::DISK_FULL);
  // The second range went out all the same; the first stays.
  EXPECT_EQ(disk.calls, (std::vector<Call>{{100, 10}, {MIB + 100, 10}}));
  ASSERT_EQ(handle().writeBack.ranges.size(), 1u);
  EXPECT_EQ(handle().writeBack.ranges.begin()->second.start, 100u);

  disk.outcomes = {{0, 5}};
  EXPECT_EQ(handle().FlushRange(101), err::WRITE_FAULT);  // fell short
  EXPECT_EQ(handle().writeBack.ranges.size(), 1u);
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  EXPECT_EQ(disk.bytes, model);
}

TEST_F(CachedWriteTest, FlushRangeWritesOnlyTheRangeHoldingTheByteBeforeItsEnd) {
  ASSERT_EQ(Write(100, Pattern(10, 1)).code, 0u);
  ASSERT_EQ(Write(MIB + 100, Pattern(10, 2)).code, 0u);
  struct Step {
    std::uint64_t end;
    std::vector<Call> calls;
  } steps[] = {
      {0, {}},   // no byte before offset 0
      {50, {}},  // before the first range
      {MIB + 105, {{MIB + 100, 10}}},
      {MIB + 105, {}},     // gone already
      {MIB, {{100, 10}}},  // the last byte of the first range's segment
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.end);
    disk.calls.clear();
    EXPECT_EQ(handle().FlushRange(s.end), 0u);
    EXPECT_EQ(disk.calls, s.calls);
  }
  EXPECT_TRUE(handle().writeBack.ranges.empty());
  disk.calls.clear();
  EXPECT_EQ(handle().FlushAll(), 0u);
  EXPECT_TRUE(disk.calls.empty());
}

TEST_P(AnyPoolWriteTest, AStepThatTakesNothingEndsTheWriteWith38) {
  struct Case {
    const char* name;
    std::uint64_t position;
    std::uint32_t length;
    std::deque<Outcome> outcomes;
    std::uint32_t done;
  } cases[] = {
      {"at the content's end", 8 * MIB, 10, {}, 0},
      {"past the content's end", 9 * MIB, 10, {}, 0},
      {"across the content's end", 8 * MIB - 10, 20, {}, 10},
      {"a routine that deals with nothing", 0, MIB, {{0, 0}}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk.outcomes = c.outcomes;
    WriteResult r = Write(c.position, Pattern(c.length, 1));
    EXPECT_EQ(r.code, err::HANDLE_EOF);
    EXPECT_EQ(r.done, c.done);
  }
}

TEST_P(AnyPoolWriteTest, AKeptFailureIsReturnedOnceByTheNextWriteOrFlush) {
  enum What { WRITE, FLUSH, FLUSH_RANGE };
  for (What what : {WRITE, FLUSH, FLUSH_RANGE}) {
    SCOPED_TRACE(what);
    handle().position = 0;
    handle().pieces.pendingError.Clear();
    handle().pieces.pendingError.Keep(err::DISK_FULL);
    auto call = [&] {
      switch (what) {
        case WRITE: return Write(0, Pattern(MIB, 1)).code;
        case FLUSH: return handle().FlushAll();
        default: return handle().FlushRange(10);
      }
    };
    disk.calls.clear();
    EXPECT_EQ(call(), err::DISK_FULL);
    EXPECT_TRUE(disk.calls.empty());  // a write that reports it takes nothing
    EXPECT_EQ(handle().position, 0u);
    EXPECT_EQ(call(), 0u);
  }
}

TEST_P(AnyPoolWriteTest, TheThrottleSleepsForItsShareOfEachStep) {
  struct Case {
    std::uint32_t throttle;
    std::uint32_t ticksPerStep;
    std::vector<std::uint32_t> sleeps;
  } cases[] = {
      {50, 10, {5, 5, 5}},
      {0, 10, {}},
      {100, 0, {}},
      // 100,000,000 x 50 does not fit 32 bits.
      {50, 100000000, {50000000, 50000000, 50000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.throttle);
    settings.writeThrottle = c.throttle;
    disk.clock = &os.facts;
    disk.ticksPerCall = c.ticksPerStep;
    os.facts.sleeps.clear();
    WriteResult r = Write(0, Pattern(3 * MIB, 1));
    EXPECT_EQ(r.done, 3 * MIB);
    EXPECT_EQ(os.facts.sleeps, c.sleeps);
  }
}

// Random writes (sequential runs, rewrites, sizes from 1 byte to several MiB, some
// past the end) with one routine call in eight failing; after a final flush the
// content holds every byte that a write reported as taken.
TEST_P(AnyPoolWriteTest, RandomWritesMatchAPlainCopy) {
  for (bool smallPieces : {false, true}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "small pieces " << smallPieces << ", seed " << seed);
      Use(smallPieces ? SmallPieces() : BigSegments());
      std::mt19937 random(seed);
      std::mt19937 failures(seed * 7919);
      disk.failures = &failures;
      const std::uint64_t length = model.size();
      std::uint64_t next = 0;
      for (int i = 0; i < 400; ++i) {
        const auto kind = static_cast<unsigned>(random() % 10);
        auto size = static_cast<std::uint32_t>(kind < 5   ? 1 + random() % (8 * KIB)
                                               : kind < 8 ? 1 + random() % (256 * KIB)
                                                          : 1 + random() % (3 * MIB));
        std::uint64_t position = random() % 2 ? next : random() % (length + 1000);
        WriteResult r = Write(position, Pattern(size, static_cast<unsigned>(random())));
        ASSERT_TRUE(r.code == 0 || r.code == err::DISK_FULL || r.code == err::HANDLE_EOF || r.code == err::WRITE_FAULT)
            << r.code;
        next = position + r.done;
      }
      disk.failures = nullptr;
      ASSERT_EQ(handle().FlushAll(), 0u);
      EXPECT_TRUE(handle().writeBack.ranges.empty());
      EXPECT_TRUE(disk.bytes == model);
      EXPECT_TRUE(PoolIsFree());
    }
  }
}

TEST(WriteOutChoice, FollowsTheModeTheSectorSizeAndTheSetting) {
  Settings settings;
  struct Case {
    bool singleFile;
    std::uint32_t sectorSize;
    std::uint32_t writeFlags;
    const WriteOutStrategy& strategy;
  } cases[] = {
      {true, 1, WRITE_FLAG_UNBUFFERED_BIG, SingleFileWriteOut()},
      {false, 512, WRITE_FLAG_UNBUFFERED_BIG, UnbufferedWriteOut()},
      {false, 4096, WRITE_FLAG_UNBUFFERED_BIG | WRITE_FLAG_WRITE_THROUGH, UnbufferedWriteOut()},
      {false, 256, WRITE_FLAG_UNBUFFERED_BIG, OverlappedWriteOut()},
      {false, 4096, WRITE_FLAG_UNBUFFERED_SMALL, OverlappedWriteOut()},
  };
  for (const Case& c : cases) {
    HandlePieces pieces;
    pieces.settings = &settings;
    if (c.singleFile) pieces.flags |= OV_OPEN_SINGLE_FILE;
    pieces.sectorSize = c.sectorSize;
    settings.writeFlags = c.writeFlags;
    EXPECT_EQ(&ChooseWriteOut(pieces), &c.strategy);
  }
}

}  // namespace
}  // namespace orvane
