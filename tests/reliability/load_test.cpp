// Many threads on many contents at once, and many contents through the idle list.
// Meant to be run under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "api/process.h"
#include "cache/block_cache.h"
#include "registry/content_registry.h"
#include "reliability/sweep_host.h"

namespace orvane::test {
namespace {

// Stress tests of the module through its exported file calls. In the first test each thread owns a
// fixed set of chunks in every content and mixes opens, writes, flushes, reads, closes and
// forgets, recording the version it last wrote to each chunk. LoadByte turns a position and a
// version into the expected byte, so no copy of the data is kept, and after the join the files are
// compared with those records. The second test passes many short-lived contents through the idle
// list and checks that committed pool memory and open files do not grow after the first 200.
constexpr int THREADS = 32;
constexpr int CONTENTS = 64;
constexpr std::uint32_t CHUNK = 997;  // a prime, so chunks straddle pieces and segments

// The final `| 1` makes every written byte odd and so never 0, which lets 0 stand for "never
// written" in the last check. Position 0 gives 3 for version 1 and 23 for version 2, so a stale
// chunk shows up as well as a missing one.
std::uint8_t LoadByte(std::uint64_t x, std::uint32_t version) {
  return static_cast<std::uint8_t>((((x + 1) * 2654435761u + version * 40503u) >> 11) | 1);
}

std::chrono::milliseconds LoadTime() { return std::chrono::milliseconds(TheSweepPlan().full ? 60000 : 1500); }

// One content of small pieces (one record each) and larger pieces of several segments.
struct LoadContent {
  // Every index gives the same layout of 478528 bytes in nine pieces; only the names, the id and
  // the subfolder differ. The first test relies on this when it takes the chunk count from content
  // 0 alone.
  LoadContent(const TempFolder& folder, int index) {
    const std::u16string name = u"load" + Widen(std::to_string(index));
    folder.MakeFolder(name + u"\\p");
    DescriptionBuilder builder(folder.Child(name + u"\\h"), folder.Child(name + u"\\p"));
    std::uint64_t at = 0;
    // Registers a piece with the builder and in `pieces` alike, because the final check finds the
    // files through `pieces`. Odd contents put their pieces in the subfolder "x".
    auto add = [&](const std::string& file, std::uint64_t size, std::uint32_t segment) {
      builder.AddPiece({file, at, size, index % 2 ? "x" : ""});
      pieces.push_back({file, at, size, index % 2 ? "x" : ""});
      // Records use offsets within the whole content, and the last one is cut to what remains:
      // l.bin starts at 278528 and gets three records of 65536 bytes and one of 3392.
      for (std::uint64_t s = 0; s < size; s += segment)
        builder.AddRecord({at + s, static_cast<std::uint32_t>(std::min<std::uint64_t>(segment, size - s)), 0});
      at += size;
    };
    for (int i = 0; i < 4; ++i) add("s" + std::to_string(i) + ".bin", 4096, 4096);
    for (int i = 0; i < 4; ++i) add("m" + std::to_string(i) + ".bin", 65536, 16384);
    add("l.bin", 200000, 65536);
    builder.AllPending();
    image = builder.Image();
    total = at;
    folderName = name;
    id.data1 = 0x10AD0000u + static_cast<std::uint32_t>(index);
    std::memcpy(id.data4, "loadtest", 8);
  }
  // Relative to the stage's folder: s0.bin of content 3 is load3\p\x\s0.bin, while content 2 has
  // no "x" level.
  std::u16string PiecePath(const PieceSpec& piece) const {
    return folderName + u"\\p\\" + (piece.folder.empty() ? u"" : Widen(piece.folder) + u"\\") + Widen(piece.name);
  }

  std::vector<PieceSpec> pieces;
  std::vector<std::uint8_t> image;
  std::uint64_t total = 0;
  std::u16string folderName;
  OV_ContentId id{};
};

// What one thread knows: the version it last wrote into each chunk it owns (0: never).
struct ThreadState {
  // The slot is the chunk index divided by THREADS; the remainder is the owning thread, so it
  // needs no storing.
  std::vector<std::vector<std::uint32_t>> versions;  // [content][chunk / THREADS]
  std::vector<OV_Handle> handles;
  int opens = 0, failedOpens = 0, writes = 0, reads = 0, flushes = 0, closes = 0, deletes = 0;
  std::string wrong;
};

TEST(Load, ThirtyTwoThreadsOnSixtyFourContentsLoseNoByte) {
  SweepStage& stage = SweepStage::Get();
  stage.faults().ClearFaults();
  stage.UseSetting({"Pool", 256, 0, false});
  std::vector<std::unique_ptr<LoadContent>> contents;
  for (int c = 0; c < CONTENTS; ++c) contents.push_back(std::make_unique<LoadContent>(stage.folder(), c));
  // The contents are checked from memory, so their chunk count fits an index.
  const auto chunks = static_cast<std::size_t>((contents[0]->total + CHUNK - 1) / CHUNK);

  // Sized before any thread starts and never resized, so each thread's reference to its own
  // element stays valid. A thread touches only its own element until the join, which is why there
  // is no lock.
  std::vector<ThreadState> states(THREADS);
  const auto until = std::chrono::steady_clock::now() + LoadTime();
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ThreadState& me = states[t];
      me.versions.assign(CONTENTS, std::vector<std::uint32_t>(static_cast<std::size_t>(chunks / THREADS + 1)));
      me.handles.assign(CONTENTS, OV_INVALID_HANDLE);
      // A fixed seed per thread repeats its sequence of draws, but not the interleaving or the
      // number of rounds, which depend on the clock.
      std::mt19937 random(0x10AD + t);
      std::vector<std::uint8_t> bytes;
      std::uint32_t version = 0;
      auto fail = [&](const std::string& what) {
        // Only the first failure is kept; it also ends the thread's loop, and the main thread
        // reports it after the join.
        if (me.wrong.empty()) me.wrong = "thread " + std::to_string(t) + ": " + what;
      };
      while (std::chrono::steady_clock::now() < until && me.wrong.empty()) {
        const int c = static_cast<int>(random() % CONTENTS);
        const LoadContent& content = *contents[c];
        OV_Handle& h = me.handles[c];
        // A value from 0 to 99: below 15 closes, 15 to 39 flushes and reads, and the rest write.
        const auto roll = static_cast<unsigned>(random() % 1000 / 10);
        if (random() % 200 == 0) {
          OV_DeleteFile(&content.id);  // forgets the description; open handles go on
          ++me.deletes;
          continue;
        }
        if (h == OV_INVALID_HANDLE) {
          // A copy for each open, so the description shared by all threads stays as built whatever
          // happens to this buffer.
          std::vector<std::uint8_t> image = content.image;
          h = OV_OpenFile2(&content.id, OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
          // Refused while a forgotten content still has handles open elsewhere.
          (h == OV_INVALID_HANDLE ? me.failedOpens : me.opens)++;
          continue;
        }
        if (roll < 15) {
          OV_CloseFile(h);  // writes out what is cached
          h = OV_INVALID_HANDLE;
          ++me.closes;
          continue;
        }
        // One of this thread's chunks: chunk index k with k % THREADS == t.
        const std::size_t mine = random() % (chunks / THREADS);
        // Neighbouring chunks belong to different threads, so threads keep writing side by side
        // within one segment. With 480 chunks, `mine` runs from 0 to 14, and thread 5 with `mine`
        // 2 gets chunk 69.
        const std::size_t k = mine * THREADS + t;
        if (k >= chunks) continue;
        const std::uint64_t at = k * CHUNK;
        // The last chunk is short: chunk 479 starts at 477563 and has 965 bytes.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(CHUNK, content.total - at));
        bytes.resize(n);
        std::uint32_t done = 0;
        OV_SetFilePointer(h, static_cast<std::uint32_t>(at), 0, 0, 0);
        if (roll < 40) {
          // What this thread flushed is in the files, so a read sees it.
          if (OV_FlushFileBuffers(h) != 0) fail("flush failed");
          const std::uint32_t code = OV_ReadFile(h, bytes.data(), n, &done);
          const std::uint32_t v = me.versions[c][mine];
          // With version 0 this thread has never written the chunk, so there is nothing to compare
          // the read with.
          if (v != 0) {
            if (code != 0 || done != n) fail("read of a flushed chunk answered " + std::to_string(code));
            for (std::uint32_t i = 0; i < done && me.wrong.empty(); ++i)
              if (bytes[i] != LoadByte(at + i, v)) fail("read back a wrong byte at " + std::to_string(at + i));
          }
          ++me.reads;
          ++me.flushes;
          continue;
        }
        // A write, then a flush or a close, so the other threads' handles see it.
        ++version;
        // The thread number sits above the low 24 bits, so two threads' versions differ while the
        // counter stays below 2^24. Counting from 1 keeps thread 0 clear of the value 0, which
        // means never written.
        const std::uint32_t v = static_cast<std::uint32_t>(t) << 24 | version;
        for (std::uint32_t i = 0; i < n; ++i) bytes[i] = LoadByte(at + i, v);
        const std::uint32_t code = OV_WriteFile(h, bytes.data(), n, &done);
        if (code != 0 || done != n) fail("write answered " + std::to_string(code) + " with " + std::to_string(done));
        me.versions[c][mine] = v;
        ++me.writes;
        // Rolls 40 to 69 always flush; from 70 on a coin toss picks flush or close.
        if (roll < 70 || random() % 2) {
          if (OV_FlushFileBuffers(h) != 0) fail("flush failed");
          ++me.flushes;
        } else {
          OV_CloseFile(h);
          h = OV_INVALID_HANDLE;
          ++me.closes;
        }
      }
      // Handles must be closed before the join, since the main thread then compares the files
      // themselves.
      for (OV_Handle& h : me.handles)
        if (h != OV_INVALID_HANDLE) OV_CloseFile(h);
    });
  }
  for (std::thread& thread : threads) thread.join();

  ThreadState sum;
  for (const ThreadState& s : states) {
    EXPECT_EQ(s.wrong, "");
    sum.opens += s.opens, sum.failedOpens += s.failedOpens, sum.writes += s.writes, sum.reads += s.reads;
    sum.flushes += s.flushes, sum.closes += s.closes, sum.deletes += s.deletes;
  }
  // Every byte, from the files: the last version its owner wrote, or nothing.
  std::uint64_t checked = 0;
  for (int c = 0; c < CONTENTS; ++c) {
    const LoadContent& content = *contents[c];
    std::vector<std::uint8_t> disk(static_cast<std::size_t>(content.total));
    for (const PieceSpec& piece : content.pieces) {
      const std::string file = stage.folder().ReadFile(content.PiecePath(piece));
      // The smaller size keeps a long file from spilling into the next piece; a short one leaves
      // zeros, which fail wherever a chunk was written.
      std::memcpy(disk.data() + piece.start, file.data(),
                  static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), piece.size)));
    }
    bool bad = false;
    for (std::size_t k = 0; k < chunks && !bad; ++k) {
      // Undoes the ownership formula: chunk 100 is slot 3 of thread 4.
      const std::uint32_t v = states[k % THREADS].versions[c][k / THREADS];
      for (std::size_t x = k * CHUNK; x < std::min<std::uint64_t>((k + 1) * CHUNK, content.total); ++x, ++checked) {
        const std::uint8_t want = v ? LoadByte(x, v) : 0;
        if (disk[x] != want) {
          ADD_FAILURE() << "content " << c << " byte " << x << ": " << int(disk[x]) << ", expected " << int(want)
                        << " (version " << v << " of thread " << k % THREADS << ")";
          bad = true;
          break;
        }
      }
    }
    OV_DeleteFile(&content.id);
  }
  // By now every handle is closed and every content forgotten, so a slot still in use was leaked.
  EXPECT_EQ(RegistrySlotCount(TheProcess().registry), 0u);
  std::printf(
      "[ figures ] %d threads, %d contents, %llu bytes checked: %d opens (%d refused), %d writes, %d reads, "
      "%d flushes, %d closes, %d forgets\n",
      THREADS, CONTENTS, static_cast<unsigned long long>(checked), sum.opens, sum.failedOpens, sum.writes, sum.reads,
      sum.flushes, sum.closes, sum.deletes);
  for (const auto& content : contents) stage.folder().Remove(content->folderName);
}

std::size_t CommittedPoolBytes() {
  std::size_t bytes = 0;
  for (std::uint32_t chunk = 0; chunk < POOL_CHUNKS; ++chunk)
    if (BlockCacheChunkCommitted(TheProcess().pool, chunk)) bytes += CHUNK_BYTES;
  return bytes;
}

// Files the process has open, where the system can say (-1 elsewhere).
int OpenFiles() {
#ifdef _WIN32
  return -1;
#else
  std::error_code ec;
  int n = 0;
  // The listing's own descriptor is counted too, but equally in each call, so comparing two counts
  // still holds.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
#endif
}

TEST(Load, TenThousandContentsThroughTheIdleListLeaveNothingBehind) {
  SweepStage& stage = SweepStage::Get();
  stage.faults().ClearFaults();
  stage.UseSetting({"Pool", 256, 0, false});
  const int count = TheSweepPlan().full ? 10000 : 1000;
  std::vector<std::uint8_t> bytes(3000, 0x77);
  std::size_t poolAfterFirst = 0;
  int filesAfterFirst = 0;
  std::uint32_t parkedMost = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = u"idle\\" + Widen(std::to_string(i % 200));
    // Folder names repeat every 200 contents while ids do not, so the tree is emptied at the start
    // of each round to give each content new files.
    if (i % 200 == 0) stage.folder().Remove(u"idle");
    stage.folder().MakeFolder(name + u"\\p");
    std::vector<std::uint8_t> image =
        DescriptionBuilder(stage.folder().Child(name + u"\\h"), stage.folder().Child(name + u"\\p"))
            .AddPieces(2, 4000)
            .AllPending()
            .Image();
    OV_ContentId id{};
    id.data1 = 0x1D1E0000u + static_cast<std::uint32_t>(i);
    const OV_Handle h = OV_OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image.data());
    ASSERT_NE(h, OV_INVALID_HANDLE) << i;
    std::uint32_t done = 0;
    EXPECT_EQ(OV_WriteFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), 0u);  // cached
    OV_CloseFile(h);                                                                                // parked
    parkedMost = std::max(parkedMost, IdleListCount(TheProcess().registry));
    // The baseline comes after 200 contents rather than the first, so that what the module keeps
    // while warming up is not taken for growth.
    if (i == 199) {
      poolAfterFirst = CommittedPoolBytes();
      filesAfterFirst = OpenFiles();
    }
  }
  const std::size_t poolAtEnd = CommittedPoolBytes();
  const int filesAtEnd = OpenFiles();
  std::printf(
      "[ figures ] %d contents through the idle list: at most %u parked; pool committed %zu bytes after 200, "
      "%zu at the end; %d open files after 200, %d at the end\n",
      count, parkedMost, poolAfterFirst, poolAtEnd, filesAfterFirst, filesAtEnd);
  EXPECT_LE(parkedMost, IDLE_LIST_LIMIT);
  EXPECT_LE(poolAtEnd, poolAfterFirst);
  EXPECT_LE(filesAtEnd, filesAfterFirst);
  for (int i = 0; i < count; ++i) {
    OV_ContentId id{};
    // Must match the id formula of the loop above, or the contents would stay registered: index
    // 999 gives 0x1D1E03E7 in both.
    id.data1 = 0x1D1E0000u + static_cast<std::uint32_t>(i);
    OV_DeleteFile(&id);
  }
  EXPECT_EQ(IdleListCount(TheProcess().registry), 0u);
  stage.folder().Remove(u"idle");
}

}  // namespace
}  // namespace orvane::test
