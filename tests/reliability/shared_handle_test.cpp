// One handle value used from several threads at once: every export on shared values
// while other threads close and reopen them. Meant to be run under the address and
// thread sanitizers as well.
//
// Two contents, so that the end state can be checked byte by byte:
// - "owned": each thread owns every THREADS-th chunk and writes it only through its
//   own handle slot, with a seek and a write of its own, so it knows where its bytes
//   went; the other threads use that slot only for calls that leave the position
//   alone (flushes, the length, close and reopen). The files must end with the last
//   version each owner wrote, or zeros where it never wrote.
// - "shared": every thread seeks, reads and writes through the same few slots, so a
//   write lands wherever the handle's position happens to be. Positions stay multiples
//   of BLOCK and every block of the content is meant to hold the same bytes, so a
//   write is right wherever it lands: each block ends all pattern or all zero, and a
//   read sees nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/process.h"
#include "description/content_id.h"
#include "registry/content_registry.h"
#include "reliability/sweep_host.h"

namespace orvane::test {
namespace {

constexpr int THREADS = 8;
constexpr int SHARED_SLOTS = 3;
constexpr std::uint32_t CHUNK = 997;   // owned chunks; a prime, so they straddle pieces and segments
constexpr std::uint32_t BLOCK = 4096;  // shared blocks; every piece and segment is a multiple of it
constexpr OV_Handle NONE = OV_INVALID_HANDLE;

std::chrono::milliseconds RunTime() { return std::chrono::milliseconds(TheSweepPlan().full ? 30000 : 1200); }

std::uint8_t OwnedByte(std::uint64_t x, std::uint32_t version) {
  return static_cast<std::uint8_t>((((x + 1) * 2654435761u + version * 40503u) >> 11) | 1);
}
std::uint8_t BlockByte(std::uint64_t i) { return static_cast<std::uint8_t>(((i * 2246822519u) >> 7) | 1); }

struct Piece {
  std::string name;
  std::uint64_t start, size;
};

// A content of small pieces (one record each, written whole) and larger pieces of
// several segments, in its own h and p folders.
struct SharedContent {
  SharedContent(const TempFolder& folder, const std::string& name, std::uint32_t tag) : folderName(Widen(name)) {
    folder.MakeFolder(folderName + u"\\p");
    DescriptionBuilder builder(folder.Child(folderName + u"\\h"), folder.Child(folderName + u"\\p"));
    auto add = [&](const std::string& file, std::uint64_t size, std::uint32_t segment) {
      builder.AddPiece({file, total, size, ""});
      pieces.push_back({file, total, size});
      for (std::uint64_t s = 0; s < size; s += segment)
        builder.AddRecord({total + s, static_cast<std::uint32_t>(std::min<std::uint64_t>(segment, size - s)), 0});
      total += size;
    };
    for (int i = 0; i < 3; ++i) add("s" + std::to_string(i) + ".bin", 4096, 4096);
    for (int i = 0; i < 3; ++i) add("m" + std::to_string(i) + ".bin", 65536, 16384);
    add("l.bin", 262144, 65536);
    builder.AllPending();
    image = builder.Image();
    id.data1 = tag;
    std::memcpy(id.data4, "sharedhd", 8);
  }

  std::vector<std::uint8_t> BytesOnDisk(const TempFolder& folder, bool singleFile) const {
    std::vector<std::uint8_t> disk(static_cast<std::size_t>(total));
    auto place = [&](const std::string& file, std::uint64_t start, std::uint64_t size) {
      std::memcpy(disk.data() + start, file.data(), std::min<std::size_t>(file.size(), static_cast<std::size_t>(size)));
    };
    if (singleFile) {
      ContentId key;
      std::memcpy(&key, &id, sizeof key);
      place(folder.ReadFile(folderName + u"\\p\\" + ContentIdText(key) + u".ppft"), 0, total);
    } else {
      for (const Piece& piece : pieces)
        place(folder.ReadFile(folderName + u"\\p\\" + Widen(piece.name)), piece.start, piece.size);
    }
    return disk;
  }

  std::u16string folderName;
  std::vector<Piece> pieces;
  std::vector<std::uint8_t> image;
  std::uint64_t total = 0;
  OV_ContentId id{};
};

// A handle value that several threads use. Only the thread that emptied a slot fills
// it again, after its close returned, so whatever that close wrote out comes before
// anything written through the new value.
struct Slot {
  std::atomic<OV_Handle> value{NONE};
  const SharedContent* content = nullptr;
};

struct ThreadState {
  std::vector<std::uint32_t> versions;  // per owned chunk (chunk index / THREADS); 0: never written
  int ownWrites = 0, sharedWrites = 0, sharedReads = 0, flushes = 0, lengths = 0, closes = 0;
  std::string wrong;
};

class SharedHandles : public ::testing::TestWithParam<WorkloadSetting> {};

TEST_P(SharedHandles, EveryExportOnSharedValuesWhileOthersCloseAndReopen) {
  const WorkloadSetting setting = GetParam();
  SweepStage& stage = SweepStage::Get();
  stage.faults().ClearFaults();
  stage.UseSetting(setting);
  static std::uint32_t run = 0;
  const std::uint32_t tag = 0x5AED0000u + 2 * run++;
  const SharedContent owned(stage.folder(), "owned" + std::to_string(tag), tag);
  const SharedContent shared(stage.folder(), "shared" + std::to_string(tag), tag + 1);
  // Files of zeros from the start, so that a read before any write finds them.
  if (!setting.singleFile)
    for (const Piece& piece : shared.pieces)
      stage.folder().WriteFile(shared.folderName + u"\\p\\" + Widen(piece.name),
                               std::string(static_cast<std::size_t>(piece.size), '\0'));
  const std::uint32_t flags = OV_GENERIC_READ | OV_GENERIC_WRITE | (setting.singleFile ? OV_OPEN_SINGLE_FILE : 0);
  auto open = [&](const SharedContent& content) {
    std::vector<std::uint8_t> image = content.image;
    return OV_OpenFile2(&content.id, flags, image.data());
  };

  std::array<Slot, THREADS + SHARED_SLOTS> slots;
  for (int s = 0; s < THREADS + SHARED_SLOTS; ++s) {
    slots[s].content = s < THREADS ? &owned : &shared;
    slots[s].value = open(*slots[s].content);
    ASSERT_NE(slots[s].value.load(), NONE);
  }
  // Both contents are checked from memory, so their chunk and block counts fit an index.
  const auto chunks = static_cast<std::size_t>((owned.total + CHUNK - 1) / CHUNK);
  const auto blocks = static_cast<std::size_t>(shared.total / BLOCK);
  const auto until = std::chrono::steady_clock::now() + RunTime();
  std::vector<ThreadState> states(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ThreadState& me = states[t];
      me.versions.assign(static_cast<std::size_t>(chunks / THREADS + 1), 0);
      std::mt19937 random(0x5AED + t);
      std::vector<std::uint8_t> bytes(std::max(CHUNK, BLOCK));
      std::vector<std::uint8_t> pattern(BLOCK);
      for (std::uint32_t i = 0; i < BLOCK; ++i) pattern[i] = BlockByte(i);
      std::uint32_t version = 0;
      auto fail = [&](const std::string& what) {
        if (me.wrong.empty()) me.wrong = "thread " + std::to_string(t) + ": " + what;
      };
      // Bytes a read of the shared content answered: each the pattern's or zero.
      auto checkBlockRead = [&](std::uint32_t done) {
        for (std::uint32_t i = 0; i < done; ++i)
          if (bytes[i] != 0 && bytes[i] != pattern[i])
            return fail("a shared read saw a byte out of place at " + std::to_string(i));
      };
      auto seekBlock = [&](OV_Handle h) {
        const std::uint64_t at = (random() % blocks) * BLOCK;
        const std::uint32_t code = OV_SetFilePointer(h, static_cast<std::uint32_t>(at), 0, 0, 0);
        if (code != 0 && code != OV_BAD_HANDLE) fail("seek answered " + std::to_string(code));
      };

      while (std::chrono::steady_clock::now() < until && me.wrong.empty()) {
        const auto roll = static_cast<unsigned>(random() % 100);
        std::uint32_t done = 0;
        if (roll < 30) {
          // A chunk of this thread's own, through its own slot: seek, write, flush, read back.
          const OV_Handle h = slots[t].value.load();
          if (h == NONE) continue;
          const std::size_t mine = random() % (chunks / THREADS);
          const std::uint64_t at = (mine * THREADS + static_cast<std::uint64_t>(t)) * CHUNK;
          if (at >= owned.total) continue;
          const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(CHUNK, owned.total - at));
          const std::uint32_t v = static_cast<std::uint32_t>(t) << 24 | ++version;
          for (std::uint32_t i = 0; i < n; ++i) bytes[i] = OwnedByte(at + i, v);
          if (OV_SetFilePointer(h, static_cast<std::uint32_t>(at), 0, 0, 0) != 0) continue;  // closed meanwhile
          const std::uint32_t code = OV_WriteFile(h, bytes.data(), n, &done);
          if (code == OV_BAD_HANDLE && done == 0) continue;
          if (code != 0 || done != n) {
            fail("own write answered " + std::to_string(code) + " with " + std::to_string(done));
            continue;
          }
          me.versions[mine] = v;
          ++me.ownWrites;
          // Each write goes out before the next: two cached writes of one handle into one
          // segment with a gap between them are refused.
          const std::uint32_t flushed = OV_FlushFileBuffers(h);
          if (flushed == OV_BAD_HANDLE) continue;  // its close writes it out
          if (flushed != 0) fail("own flush answered " + std::to_string(flushed));
          if (OV_SetFilePointer(h, static_cast<std::uint32_t>(at), 0, 0, 0) != 0) continue;
          const std::uint32_t read = OV_ReadFile(h, bytes.data(), n, &done);
          if (read == OV_BAD_HANDLE) continue;
          if (read != 0 || done != n)
            fail("own read answered " + std::to_string(read) + " with " + std::to_string(done));
          for (std::uint32_t i = 0; i < done && me.wrong.empty(); ++i)
            if (bytes[i] != OwnedByte(at + i, v)) fail("own read saw a wrong byte at " + std::to_string(at + i));
        } else if (roll < 60) {
          // The shared content through a shared slot, wherever its position is.
          const OV_Handle h = slots[THREADS + random() % SHARED_SLOTS].value.load();
          if (h == NONE) continue;
          const auto what = static_cast<unsigned>(random() % 4);
          if (what < 2) seekBlock(h);
          if (what % 2 == 0) {
            const std::uint32_t code = OV_ReadFile(h, bytes.data(), BLOCK, &done);
            if (code != 0 && code != OV_BAD_HANDLE) fail("shared read answered " + std::to_string(code));
            if (done != 0 && done != BLOCK) fail("shared read took " + std::to_string(done));
            checkBlockRead(done);
            ++me.sharedReads;
          } else {
            const std::uint32_t code = OV_WriteFile(h, pattern.data(), BLOCK, &done);
            // 9: the handle holds a range of the segment that this block does not touch;
            // 38: the position is at the end.
            if (code != 0 && code != OV_BAD_HANDLE && code != OV_ERROR_INVALID_BLOCK && code != OV_ERROR_HANDLE_EOF)
              fail("shared write answered " + std::to_string(code));
            if (done != (code == 0 ? BLOCK : 0))
              fail("shared write answered " + std::to_string(code) + " with " + std::to_string(done));
            if (code == 0) ++me.sharedWrites;
          }
        } else if (roll < 90) {
          // Calls that leave the position alone, on any slot.
          Slot& slot = slots[random() % slots.size()];
          const OV_Handle h = slot.value.load();
          if (h == NONE) continue;
          const auto what = static_cast<unsigned>(random() % 3);
          std::uint32_t code = 0;
          if (what == 0) {
            code = OV_FlushFileBuffers(h);
          } else if (what == 1) {
            const std::uint64_t end = random() % (slot.content->total + 1);
            code = OV_FlushFileBufferRange(h, 0, 0, static_cast<std::uint32_t>(end), 0);
          } else {
            const std::uint64_t length = OV_GetFileLength(h);
            if (length != 0 && length != slot.content->total) fail("length " + std::to_string(length));
            ++me.lengths;
          }
          if (code != 0 && code != OV_BAD_HANDLE) fail("flush answered " + std::to_string(code));
          if (what < 2) ++me.flushes;
        } else {
          // Close a slot's value, check that it is dead, and open the slot again.
          Slot& slot = slots[random() % slots.size()];
          const OV_Handle h = slot.value.exchange(NONE);
          if (h == NONE) continue;
          OV_CloseFile(h);
          ++me.closes;
          std::uint32_t got = 1;
          if (OV_GetFileLength(h) != 0 || OV_SetFilePointer(h, 0, 0, 0, 0) != OV_BAD_HANDLE ||
              OV_ReadFile(h, bytes.data(), 1, &got) != OV_BAD_HANDLE || got != 0 ||
              OV_WriteFile(h, bytes.data(), 1, &got) != OV_BAD_HANDLE || OV_FlushFileBuffers(h) != OV_BAD_HANDLE)
            fail("a closed value still answered");
          const OV_Handle again = open(*slot.content);
          if (again == NONE) fail("reopen failed");
          slot.value.store(again);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Slot& slot : slots) OV_CloseFile(slot.value.exchange(NONE));

  ThreadState sum;
  for (const ThreadState& s : states) {
    EXPECT_EQ(s.wrong, "");
    sum.ownWrites += s.ownWrites, sum.sharedWrites += s.sharedWrites, sum.sharedReads += s.sharedReads;
    sum.flushes += s.flushes, sum.lengths += s.lengths, sum.closes += s.closes;
  }

  // Every owned byte: the last version its owner wrote, or zero.
  const std::vector<std::uint8_t> ownedDisk = owned.BytesOnDisk(stage.folder(), setting.singleFile);
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::uint32_t v = states[k % THREADS].versions[k / THREADS];
    const std::uint64_t end = std::min<std::uint64_t>((k + 1) * CHUNK, owned.total);
    std::size_t x = k * CHUNK;
    while (x < end && ownedDisk[x] == (v ? OwnedByte(x, v) : 0)) ++x;
    if (x < end) {
      ADD_FAILURE() << "owned byte " << x << " is " << int(ownedDisk[x]) << ", version " << v << " of thread "
                    << k % THREADS << " expected";
      break;
    }
  }
  // Every shared block: all pattern or all zero; some pattern if a write answered 0.
  const std::vector<std::uint8_t> sharedDisk = shared.BytesOnDisk(stage.folder(), setting.singleFile);
  std::uint64_t written = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const bool zero = sharedDisk[b * BLOCK] == 0;
    std::uint32_t i = 0;
    while (i < BLOCK && sharedDisk[b * BLOCK + i] == (zero ? 0 : BlockByte(i))) ++i;
    if (i < BLOCK) {
      ADD_FAILURE() << "shared block " << b << " byte " << i << " is " << int(sharedDisk[b * BLOCK + i]);
      break;
    }
    written += zero ? 0 : 1;
  }
  if (sum.sharedWrites > 0) {
    EXPECT_GT(written, 0u);
  }
  OV_DeleteFile(&owned.id);
  OV_DeleteFile(&shared.id);
  EXPECT_EQ(RegistrySlotCount(TheProcess().registry), 0u);
  std::printf(
      "[ figures ] %s: %d threads: %d own writes, %d shared writes, %d shared reads, %d flushes, "
      "%d lengths, %d closes; %llu of %llu shared blocks written\n",
      setting.name, THREADS, sum.ownWrites, sum.sharedWrites, sum.sharedReads, sum.flushes, sum.lengths, sum.closes,
      static_cast<unsigned long long>(written), static_cast<unsigned long long>(blocks));
  stage.folder().Remove(owned.folderName);
  stage.folder().Remove(shared.folderName);
}

INSTANTIATE_TEST_SUITE_P(Reliability, SharedHandles,
                         ::testing::Values(WorkloadSetting{"Pool", 256, 0, false},
                                           WorkloadSetting{"NoPool", 0, 0, false},
                                           WorkloadSetting{"OneFile", 256, 0, true}),
                         [](const ::testing::TestParamInfo<WorkloadSetting>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace orvane::test
