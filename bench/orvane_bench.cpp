// The module against what a host would do instead, one table row per case. Each
// baseline moves the same bytes into the same kind of files through the platform's
// plain file calls, opened with the buffering and write-through that the module's
// routine of that row uses, so a ratio measures the module and not a flag. Module and
// baseline runs alternate; the better figure of each is kept.
//   orvane_bench [--tiny] [--runs N] [--only TEXT] [--each]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/process.h"
#include "bare_calls.h"
#include "bench_support.h"
#include "cache/block_cache.h"
#include "config/settings.h"
#include "description/content_entry.h"
#include "file_like_rows.h"
#include "host_write_rows.h"
#include "memory_fs_rows.h"
#include "mount_rows.h"
#include "os/os.h"
#include "page_store_rows.h"
#include "registry/completion_port.h"
#include "tool_rows.h"

#ifdef ORVANE_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * 1024;
constexpr std::uint32_t READ_WRITE = 0xC0000000u;
constexpr std::uint32_t READ_ONLY = 0x80000000u;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;

// main fills this by position for --tiny, so a field added, moved or removed here must be matched
// in that list, or the values shift to the wrong fields without an error.
struct Scale {
  unsigned bigPieces = 64;         // of 4 MiB
  unsigned smallWritePieces = 16;  // of 4 MiB, written in 4 KiB calls
  unsigned smallPieces = 5000;     // of 64 KiB, in 50 folders
  unsigned mapPieces = 200000;     // in 200 folders
  unsigned reopenPairs = 20000;
  unsigned lookupPieces = 1000000;
  unsigned randomReads = 4096;
  unsigned durableBigPieces = 16;     // of 4 MiB, flushed every 16 MiB
  unsigned durableSmallPieces = 512;  // of 128 KiB, flushed every 16 MiB
};

fs::path g_root;

// Writing runs go to folders of their own, all dropped once the row is done: deleting
// thousands of files right before creating as many would make the file system's
// inode search, not the writing, the figure of both sides.
std::vector<fs::path> g_scratch;

fs::path Scratch(const std::string& stem) {
  // The suffix is the list's size before the push: the first folder of a row may be m0, the next
  // b1. Numbers start again at 0 after DropScratch, which removes the old folders first.
  g_scratch.push_back(g_root / (stem + std::to_string(g_scratch.size())));
  return g_scratch.back();
}

void DropScratch() {
  std::error_code ec;
  for (const fs::path& folder : g_scratch) fs::remove_all(folder, ec);
  g_scratch.clear();
}

// Bytes the host writes: 4 MiB of a pattern, taken chunk by chunk.
const std::vector<std::uint8_t>& Pattern() {
  static const std::vector<std::uint8_t>* pattern = [] {
    auto* bytes = new std::vector<std::uint8_t>(4 * MIB);
    // The low byte of i * 131 repeats after 256 bytes; adding i >> 12 makes neighbouring pages
    // differ: byte 0 is 0, byte 4096 is 1.
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    return bytes;
  }();
  return *pattern;
}

// A page-aligned copy of the chunk, as an unbuffered baseline needs.
const std::uint8_t* AlignedChunk() {
  // Made at the first call and kept for the whole run. The address has page alignment, so an
  // offset into it that is a multiple of the chunk size keeps the alignment for chunks of whole
  // pages.
  static std::uint8_t* aligned = nullptr;
  if (!aligned) {
    void* address = nullptr;
    if (PlatformOs().ReserveMemory(4 * MIB, &address) != 0 || PlatformOs().CommitMemory(address, 4 * MIB) != 0)
      std::abort();
    aligned = static_cast<std::uint8_t*>(address);
    std::memcpy(aligned, Pattern().data(), 4 * MIB);
  }
  return aligned;
}

std::uint32_t FlagsOf(bool unbuffered, bool writeThrough) {
  std::uint32_t flags = 0;
  if (unbuffered) flags |= fileopen::FLAG_NO_BUFFERING;
  if (writeThrough) flags |= fileopen::FLAG_WRITE_THROUGH;
  return flags;
}

// --- module side ---

// `segment`: the index records' size (0: one record per piece).
// `flushEvery`: a flush after each so many bytes (0: only the one at the end).
double ModuleWrite(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk,
                   std::uint32_t segment = 0, std::uint64_t* poolAfterWrite = nullptr,
                   std::uint64_t* rssAfterWrite = nullptr, std::uint64_t flushEvery = 0) {
  // Folder, description and id are ready before the clock starts; the figure covers open, writes,
  // flushes and close.
  fs::create_directories(folder);
  std::vector<std::uint8_t> image = DescriptionImage(folder, pieces, false, segment);
  ContentId id = FreshId();
  // Taken from the last piece, so `pieces` must not be empty and must be in order of start, and
  // the total must be a multiple of `chunk`: the loop writes whole chunks.
  const std::uint64_t total = pieces.back().start + pieces.back().size;
  const std::uint8_t* data = Pattern().data();
  auto start = std::chrono::steady_clock::now();
  std::uint32_t h = ApiOpen(&id, READ_WRITE, image.data());
  if (h == BAD) return -1;
  for (std::uint64_t at = 0; at < total; at += chunk) {
    std::uint32_t done = 0;
    // The source offset wraps at 4 MiB, so `chunk` must divide 4 MiB, otherwise the call would
    // read past the pattern's end: at 4 MiB - 64 KiB the last 64 KiB are taken, at 4 MiB the first
    // again.
    if (ApiWrite(h, data + at % (4 * MIB), chunk, &done) != 0 || done != chunk) {
      ApiClose(h);
      return -1;
    }
    // With 64 MiB in 64 KiB chunks and a flushEvery of 16 MiB this flushes after 16, 32 and 48
    // MiB. The end is excluded because the flush after the loop covers it. `chunk` must divide
    // flushEvery for the test to hit.
    if (flushEvery != 0 && (at + chunk) % flushEvery == 0 && at + chunk < total && ApiFlush(h) != 0) {
      ApiClose(h);
      return -1;
    }
  }
  if (poolAfterWrite) {
    *poolAfterWrite = 0;
    // Counted before the final flush, while the pool may still hold written bytes; the chunk count
    // times CHUNK_BYTES is committed memory, not bytes in use.
    for (std::uint32_t c = 0; c < POOL_CHUNKS; ++c)
      if (BlockCacheChunkCommitted(TheProcess().pool, c)) *poolAfterWrite += CHUNK_BYTES;
  }
  if (rssAfterWrite) *rssAfterWrite = ResidentBytes();
  if (ApiFlush(h) != 0) {
    ApiClose(h);
    return -1;
  }
  ApiClose(h);
  // Finished means every small whole-piece write closed and stamped as well.
  while (TheProcess().completion.pendingSmallWrites.load() > 0) PlatformOs().YieldProcessor();
  return static_cast<double>(total) / double(MIB) / Seconds(start);
}

// `emptyH`: the pieces lie in the p folder, and the h folder is this empty one.
double ModuleRead(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk,
                  const fs::path& emptyH = {}) {
  std::vector<std::uint8_t> image =
      emptyH.empty() ? DescriptionImage(folder, pieces, true) : DescriptionImageInP(emptyH, folder, pieces, true);
  ContentId id = FreshId();
  const std::uint64_t total = pieces.back().start + pieces.back().size;
  ReadBuffer into(chunk);
  auto start = std::chrono::steady_clock::now();
  std::uint32_t h = ApiOpen(&id, READ_ONLY, image.data());
  if (h == BAD) return -1;
  for (std::uint64_t at = 0; at < total; at += chunk) {
    std::uint32_t done = 0;
    // A short read fails the run just as an error does: otherwise missing bytes could pass as a
    // fast read.
    if (std::uint32_t result = ApiRead(h, into.data(), chunk, &done); result != 0 || done != chunk) {
      std::fprintf(stderr, "module read at %llu: result %u, %u bytes\n", static_cast<unsigned long long>(at), result,
                   done);
      ApiClose(h);
      return -1;
    }
  }
  ApiClose(h);
  return static_cast<double>(total) / double(MIB) / Seconds(start);
}

double ModuleRandomRead(const fs::path& folder, const std::vector<Piece>& pieces, const std::vector<std::uint64_t>& at,
                        std::uint32_t chunk) {
  std::vector<std::uint8_t> image = DescriptionImage(folder, pieces, true);
  ContentId id = FreshId();
  ReadBuffer into(chunk);
  auto start = std::chrono::steady_clock::now();
  std::uint32_t h = ApiOpen(&id, READ_ONLY, image.data());
  if (h == BAD) return -1;
  for (std::uint64_t position : at) {
    std::uint32_t done = 0;
    // The position goes over as two 32-bit halves: 5 GiB is 0x140000000, so the low half is
    // 0x40000000 and the high half 1.
    ApiSetPointer(h, static_cast<std::uint32_t>(position), static_cast<std::int32_t>(position >> 32));
    if (ApiRead(h, into.data(), chunk, &done) != 0 || done != chunk) {
      ApiClose(h);
      return -1;
    }
  }
  ApiClose(h);
  return static_cast<double>(at.size()) * double(chunk) / MIB / Seconds(start);
}

// The rate of `times` runs of `run` together: a longer run, so the pause still owed at
// its end (under a millisecond) weighs little.
double Repeated(int times, const std::function<double()>& run) {
  double seconds = 0;
  for (int i = 0; i < times; ++i) {
    const double rate = run();
    if (rate <= 0) return -1;
    // Runs of equal size take time in proportion to 1 / rate, so this is the harmonic mean: rates
    // 100 and 50 give 2 / (0.01 + 0.02), about 66.7, not 75. A rate of 0 or below has returned
    // already and can't reach the division.
    seconds += 1 / rate;
  }
  return times / seconds;
}

// --- baseline side: the platform's own calls, no module code in between ---

double PlainWrite(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk, bool unbuffered,
                  bool writeThrough, bool stamp) {
  fs::create_directories(folder);
  OsLayer& os = PlatformOs();
  // Unbuffered files need page-aligned memory; both sources hold the same bytes.
  const std::uint8_t* data = unbuffered ? AlignedChunk() : Pattern().data();
  const std::uint32_t flags = FlagsOf(unbuffered, writeThrough);
  std::string made;
  std::uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Piece& piece : pieces) {
    // Creates a folder when the piece's folder name differs from the one made last, so pieces of
    // one folder should lie next to each other to save calls. An empty name needs no folder.
    if (!piece.folder.empty() && piece.folder != made) {
      os.CreateFolder(ModulePath(folder / piece.folder));
      made = piece.folder;
    }
    OsHandle file;
    if (os.OpenFile(ModulePath(PiecePath(folder, piece)), READ_WRITE, fileopen::SHARE_ALL, fileopen::CREATE_ALWAYS,
                    fileopen::ATTRIBUTE_ARCHIVE | flags, &file) != 0)
      return -1;
    for (std::uint32_t at = 0; at < piece.size; at += chunk) {
      std::uint32_t done = 0;
      // piece.start + at is the place in the whole content, so a byte gets the same pattern value
      // as in ModuleWrite. `chunk` must divide the piece size, as the loop writes whole chunks.
      if (os.WriteAt(file, at, data + (piece.start + at) % (4 * MIB), chunk, &done) != 0 || done != chunk) return -1;
    }
    // Stamped after the last write, since a later write would move the time again, and before the
    // close, which ends the handle.
    if (stamp) os.SetLastWriteTime(file, 116444736000000000ull + 0x5f5e1000ull * 10000000ull);
    os.CloseHandle(file);
    total += piece.size;
  }
  return static_cast<double>(total) / double(MIB) / Seconds(start);
}

double PlainRead(const fs::path& folder, const std::vector<Piece>& pieces, std::uint32_t chunk) {
  OsLayer& os = PlatformOs();
  ReadBuffer into(chunk);
  std::uint64_t total = 0;
  auto start = std::chrono::steady_clock::now();
  // Opens, reads and closes one file at a time, in piece order, so that the costs of opening and
  // closing stand in the figure as they do in ModuleRead.
  for (const Piece& piece : pieces) {
    OsHandle file;
    if (os.OpenFile(ModulePath(PiecePath(folder, piece)), READ_ONLY, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0,
                    &file) != 0)
      return -1;
    for (std::uint32_t at = 0; at < piece.size; at += chunk) {
      std::uint32_t done = 0;
      if (os.ReadAt(file, at, into.data(), chunk, &done) != 0 || done != chunk) return -1;
    }
    os.CloseHandle(file);
    total += piece.size;
  }
  return static_cast<double>(total) / double(MIB) / Seconds(start);
}

// Random reads with every file kept open once touched, as the module's handle cache does.
double PlainRandomRead(const fs::path& folder, const std::vector<Piece>& pieces, const std::vector<std::uint64_t>& at,
                       std::uint32_t chunk) {
  OsLayer& os = PlatformOs();
  ReadBuffer into(chunk);
  std::vector<OsHandle> files(pieces.size(), OS_INVALID_HANDLE);
  const std::uint32_t size = pieces.front().size;
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t position : at) {
    // Works because the pieces are equal in size: with 4 MiB pieces, position 9 MiB is index 2,
    // offset 1 MiB. A read must stay inside one piece, which callers ensure with positions that
    // are multiples of a chunk dividing the piece size.
    const auto index = static_cast<std::size_t>(position / size);  // a piece of `pieces`
    if (files[index] == OS_INVALID_HANDLE &&
        os.OpenFile(ModulePath(PiecePath(folder, pieces[index])), READ_ONLY, fileopen::SHARE_ALL,
                    fileopen::OPEN_EXISTING, 0, &files[index]) != 0) {
      ok = false;
      break;
    }
    std::uint32_t done = 0;
    if (os.ReadAt(files[index], position % size, into.data(), chunk, &done) != 0 || done != chunk) {
      ok = false;
      break;
    }
  }
  // Read before the handles are closed, so closing them isn't in the figure; the closing loop also
  // runs after a failure, since both error paths break instead of returning.
  double seconds = Seconds(start);
  for (OsHandle file : files)
    if (file != OS_INVALID_HANDLE) os.CloseHandle(file);
  return ok ? static_cast<double>(at.size()) * double(chunk) / MIB / seconds : -1;
}

// --- rows ---

struct Bench {
  Scale scale;
  HostWriteScale hostWrites;
  PageStoreScale pageStore;
  ToolScale tool;
  MountScale mount;
  int runs = 3;
  std::string only;

  // Plain substring match, case-sensitive; without --only the text is empty and every row is
  // wanted.
  bool Wanted(const std::string& name) const { return only.empty() || name.find(only) != std::string::npos; }
  // Rows of one name that differ in their settings are told apart by "name | settings",
  // the two columns as printed: --only "4 MiB pieces | writeflags=0".
  bool Wanted(const std::string& name, const std::string& settings) const {
    // Start builds the settings text as it will be printed: empty settings become "defaults,
    // throttles 0", so --only can match that too.
    return Wanted(name + " | " + Start(name, "", true, "", settings).settings);
  }

  // Call it after Measure has finished: it also deletes the scratch folders both sides wrote to.
  void Print(const Row& row) {
    PrintRow(row);
    DropScratch();
  }

  static Row Start(const std::string& name, const std::string& unit, bool higher, const std::string& baseline,
                   const std::string& settings) {
    std::string shown = settings.empty() ? "defaults" : settings;
    std::replace(shown.begin(), shown.end(), '\n', ',');
    // The settings writeflags=0 and blockcache=0 show as "writeflags=0,blockcache=0, throttles 0";
    // a text that names its throttles already, such as "throttles: read_time=100", gets no suffix.
    return NewRow(name, unit, baseline, shown + (shown.find("throttles") == std::string::npos ? ", throttles 0" : ""),
                  higher);
  }

  // Big pieces of 4 MiB, each in index records (segments) of 1 MiB.
  void SequentialWrite(const std::string& name, const std::string& settings, unsigned count, std::uint32_t chunk,
                       bool unbuffered, bool writeThrough, bool memory) {
    if (!Wanted(name, settings)) return;
    if (!UseSettings(g_root, settings)) return;
    auto pieces = Pieces(count, 4 * MIB, 0);
    // Each module run overwrites both, so the memory rows below show the last run.
    std::uint64_t pool = 0, rss = 0;
    Row row = Start(name, "MiB/s", true, writeThrough ? "plain writes, write-through" : "plain writes", settings);
    if (unbuffered) row.baselineName = "plain unbuffered writes" + std::string(writeThrough ? ", write-through" : "");
    row = Measure(
        row, runs, [&] { return ModuleWrite(Scratch("m"), pieces, chunk, 1 * MIB, &pool, &rss); },
        [&] { return PlainWrite(Scratch("b"), pieces, chunk, unbuffered, writeThrough, false); });
    Print(row);
    if (!memory) return;
    Row p = Start("pool committed after writing " + std::to_string(count * 4) + " MiB", "MiB", false, "", settings);
    p.module = static_cast<double>(pool) / double(MIB);
    Print(p);
    Row r = Start("resident set after writing, before the close", "MiB", false, "", settings);
    r.module = static_cast<double>(rss) / double(MIB);
    Print(r);
    // Counted anew here, after the measured runs have closed their handles, with the loop
    // ModuleWrite uses before its flush.
    std::uint64_t after = 0;
    for (std::uint32_t c = 0; c < POOL_CHUNKS; ++c)
      if (BlockCacheChunkCommitted(TheProcess().pool, c)) after += CHUNK_BYTES;
    Row pa = Start("pool committed after the last close", "MiB", false, "", settings);
    pa.module = static_cast<double>(after) / double(MIB);
    Print(pa);
    Row ra = Start("resident set after the last close", "MiB", false, "", settings);
    ra.module = static_cast<double>(ResidentBytes()) / double(MIB);
    Print(ra);
  }

  // What a host pays for flushes whose bytes survive a power cut: buffered writing with
  // syncing flushes against the write-through settings (without syncing flushes), a
  // flush every 16 MiB and one at the end; and what syncing flushes add to the default.
  // Both sides are the module, alternating.
  void DurableWrites(const std::string& name, unsigned count, std::uint32_t pieceSize, std::uint32_t chunk,
                     std::uint32_t segment, unsigned folders) {
    auto pieces = Pieces(count, pieceSize, folders);
    struct Pair {
      const char* module;
      const char* baseline;
    } pairs[] = {
        {"syncflush=1\nwriteflags=0", "writeflags=5"},
        {"syncflush=1\nwriteflags=0", "writeflags=7"},
        {"syncflush=1", "writeflags=5"},
    };
    for (const Pair& pair : pairs) {
      if (!Wanted(name, pair.module)) continue;
      // Both sides are the module under different settings, so the settings are applied again in
      // each run; the runs alternate, and settings left over from the other side would be measured
      // instead.
      auto run = [&](const std::string& settings, const char* stem) -> double {
        if (!UseSettings(g_root, settings)) return -1;
        // Flushes after each 16 MiB; no memory figures are wanted, hence the null pointers.
        return ModuleWrite(Scratch(stem), pieces, chunk, segment, nullptr, nullptr, 16 * MIB);
      };
      Row row =
          Start(name, "MiB/s", true, std::string("the module with ") + pair.baseline + ", no syncflush", pair.module);
      Print(Measure(
          row, runs, [&] { return run(pair.module, "m"); }, [&] { return run(pair.baseline, "b"); }));
    }
  }

  FileLikeScale fileLike;
  unsigned memoryFsPieces = 64;  // of 4 MiB on the memory file system: 256 MiB, twice in memory

  void FileLike() {
    if (!UseSettings(g_root, "")) return;
    FileLikeBench rows;
    rows.root = g_root;
    rows.scale = fileLike;
    rows.runs = runs;
    // These rows ask by name alone, so this picks the one-argument Wanted; both callbacks hold
    // `this`, which outlives the calls below.
    rows.wanted = [this](const std::string& name) { return Wanted(name); };
    rows.print = [this](const Row& row) { Print(row); };
    FileLikeRows(rows);
    MemoryFsRows(rows, memoryFsPieces);
  }

  void Reads() {
    const std::string settings = "";
    auto pieces = Pieces(scale.bigPieces, 4 * MIB, 0);
    const std::string seq = "64 KiB sequential reads of 4 MiB pieces, warm";
    const std::string rnd = "random 64 KiB reads of 4 MiB pieces, warm";
    const std::string slowed =
        "64 KiB sequential reads of 4 MiB pieces with read_time=100 (half the speed is the goal)";
    // Small calls, where the per-call work of the exports (decoding the handle, the
    // handle's lock) weighs most against the system's read.
    const std::string small = "random 512-byte reads of 4 MiB pieces, warm";
    const std::string smallSeq = "512-byte sequential reads of 4 MiB pieces, warm";
    // Checked before anything is written: the files below take time to make and serve all five
    // rows.
    if (!Wanted(seq) && !Wanted(rnd) && !Wanted(slowed) && !Wanted(small) && !Wanted(smallSeq)) return;
    if (!UseSettings(g_root, settings)) return;
    // In g_root and not in a Scratch folder: Print drops the scratch list after a row, and the
    // rows below share these files.
    if (PlainWrite(g_root / "r", pieces, 64 * KIB, false, false, true) < 0) return;
    PlainRead(g_root / "r", pieces, 64 * KIB);  // warms the page cache
    if (Wanted(seq)) {
      Row row = Start(seq, "MiB/s", true, "plain open/read/close", "");
      Print(Measure(
          row, runs, [&] { return ModuleRead(g_root / "r", pieces, 64 * KIB); },
          [&] { return PlainRead(g_root / "r", pieces, 64 * KIB); }));
    }
    if (Wanted(rnd)) {
      std::mt19937_64 random(12);
      std::vector<std::uint64_t> at(scale.randomReads);
      const std::uint64_t blocks = std::uint64_t(scale.bigPieces) * 4 * MIB / (64 * KIB);
      // 64 pieces of 4 MiB hold 4096 blocks of 64 KiB. Positions are multiples of the read size,
      // so no read crosses into the next piece, which PlainRandomRead couldn't serve from one
      // file.
      for (auto& position : at) position = random() % blocks * 64 * KIB;
      Row row = Start(rnd, "MiB/s", true, "plain reads, files kept open", "");
      Print(Measure(
          row, runs, [&] { return ModuleRandomRead(g_root / "r", pieces, at, 64 * KIB); },
          [&] { return PlainRandomRead(g_root / "r", pieces, at, 64 * KIB); }));
    }
    if (Wanted(slowed)) {
      Row row = Start(slowed, "MiB/s", true, "the same reads with read_time=0", "throttles: read_time=100");
      double share = 0;
      Print(Measure(
          row, runs,
          [&] {
            // Settings are switched inside both lambdas because the runs alternate; `share` keeps
            // the value of the last throttled run.
            return UseSettings(g_root, "read_time=100")
                       ? PauseShare(&share, [&] { return ModuleRead(g_root / "r", pieces, 64 * KIB); })
                       : -1;
          },
          [&] {
            // Four runs together, as PauseShare does on the other side, so that both figures come
            // from the same amount of reading.
            return UseSettings(g_root, "") ? Repeated(4, [&] { return ModuleRead(g_root / "r", pieces, 64 * KIB); })
                                           : -1;
          }));
      PrintShare("read pauses against the reads' own time, read_time=100", share, "throttles: read_time=100");
    }
    if (Wanted(smallSeq)) {
      // 1 MiB holds 2048 reads of 512 bytes, so the factor is 2.048: 100 MiB/s is 204.8 thousand
      // reads/s.
      const double perRead = double(MIB) / 512 / 1000;
      Row row = Start(smallSeq, "kreads/s", true, "plain open/read/close", "");
      Print(Measure(
          row, runs, [&] { return ModuleRead(g_root / "r", pieces, 512) * perRead; },
          [&] { return PlainRead(g_root / "r", pieces, 512) * perRead; }));
    }
    if (Wanted(small)) {
      std::mt19937_64 random(13);
      // Sixteen times the count of the 64 KiB row, since one read moves 128 times fewer bytes:
      // 65536 reads are 32 MiB.
      std::vector<std::uint64_t> at(scale.randomReads * 16);
      const std::uint64_t blocks = std::uint64_t(scale.bigPieces) * 4 * MIB / 512;
      for (auto& position : at) position = random() % blocks * 512;
      const double perRead = double(MIB) / 512 / 1000;  // MiB/s into thousands of reads/s
      Row row = Start(small, "kreads/s", true, "plain reads, files kept open", "");
      Print(Measure(
          row, runs, [&] { return ModuleRandomRead(g_root / "r", pieces, at, 512) * perRead; },
          [&] { return PlainRandomRead(g_root / "r", pieces, at, 512) * perRead; }));
    }
  }

  // Small pieces written whole. The module's routine writes them unbuffered and
  // write-through when `writeflags` bit 0 is set or the content's average piece is
  // below 128 KiB (here: 64 KiB, so always); the baseline opens its files alike.
  // The write throttle the same way: the module with write_time=100 against itself at 0.
  void ThrottledWrites() {
    const std::string name =
        "64 KiB sequential writes into 4 MiB pieces with write_time=100 (half the speed is the goal)";
    if (!Wanted(name)) return;
    auto pieces = Pieces(scale.bigPieces, 4 * MIB, 0);
    Row row =
        Start(name, "MiB/s", true, "the same writes with write_time=0", "writeflags=0, throttles: write_time=100");
    double share = 0;
    Print(Measure(
        row, runs,
        [&] {
          // writeflags=0 is set on both sides, so the throttle is the one setting that differs.
          return UseSettings(g_root, "writeflags=0\nwrite_time=100")
                     ? PauseShare(&share, [&] { return ModuleWrite(Scratch("m"), pieces, 64 * KIB, MIB); })
                     : -1;
        },
        [&] { return UseSettings(g_root, "writeflags=0") ? ModuleWrite(Scratch("m"), pieces, 64 * KIB, MIB) : -1; }));
    PrintShare("write pauses against the writes' own time, write_time=100", share,
               "writeflags=0, throttles: write_time=100");
  }

  // Four runs of `run` (a rate); `*share` gets the pauses as a percentage of the time
  // outside them, the figure the setting names.
  static double PauseShare(double* share, const std::function<double()>& run) {
    // The dropped result takes away pauses counted earlier, so that the second call gives those of
    // these four runs.
    TakeSleptMicros();
    auto start = std::chrono::steady_clock::now();
    const double rate = Repeated(4, run);
    const double total = Seconds(start) * 1e6;
    // Example: 3 s in total with 1.5 s of pauses is 100 * 1.5 / 1.5 = 100 %. If the pauses reach
    // the total, the share is 0, which avoids dividing by zero or by a negative time. After a
    // failed run the share covers the time up to the failure.
    const double slept = double(TakeSleptMicros());
    *share = total > slept ? 100 * slept / (total - slept) : 0;
    return rate;
  }

  void PrintShare(const std::string& name, double share, const std::string& settings) {
    Row row = Start(name, "%", true, "the setting", settings);
    row.module = share;
    // Fits throttle settings of 100, which both callers use; a caller with another value would
    // need its own baseline here.
    row.baseline = 100;
    Print(row);
  }

  void SmallWholeWrites(const std::string& settings, bool alsoBuffered) {
    const std::string name = "64 KiB pieces in 50 folders written whole, until stamped and closed";
    if (!Wanted(name)) return;
    if (!UseSettings(g_root, settings)) return;
    auto pieces = Pieces(scale.smallPieces, 64 * KIB, 50);
    // 16 pieces of 64 KiB make 1 MiB, so 100 MiB/s is 1600 pieces/s.
    const double perPiece = 1.0 / 64 * 1024;  // MiB/s into pieces/s
    Row row = Start(name, "pieces/s", true, "plain unbuffered write-through create/write/stamp/close", settings);
    row = Measure(
        row, runs, [&] { return ModuleWrite(Scratch("m"), pieces, 64 * KIB) * perPiece; },
        [&] { return PlainWrite(Scratch("b"), pieces, 64 * KIB, true, true, true) * perPiece; });
    Print(row);
    if (!alsoBuffered) return;
    // The module is measured again rather than reusing the first row's figure, so that its runs
    // alternate with this baseline's. Print has already emptied the scratch list.
    row = Start(name, "pieces/s", true, "plain buffered create/write/stamp/close (other flags)", settings);
    row = Measure(
        row, runs, [&] { return ModuleWrite(Scratch("m"), pieces, 64 * KIB) * perPiece; },
        [&] { return PlainWrite(Scratch("b"), pieces, 64 * KIB, false, false, true) * perPiece; });
    Print(row);
  }

  // With an average piece of 128 KiB or more the same routine writes buffered: what is
  // left is the module's own hand-off from the host to the completion thread.
  void BufferedWholeWrites() {
    const std::string name = "128 KiB pieces in 50 folders written whole, buffered routine, until stamped and closed";
    if (!Wanted(name)) return;
    const std::string settings = "writeflags=0";
    if (!UseSettings(g_root, settings)) return;
    // Half as many pieces of twice the size keep the total equal to that of the 64 KiB rows; the
    // factor below is 8 pieces per MiB.
    auto pieces = Pieces(scale.smallPieces / 2, 128 * KIB, 50);
    const double perPiece = 1.0 / 128 * 1024;
    Row row = Start(name, "pieces/s", true, "plain buffered create/write/stamp/close", settings);
    Print(Measure(
        row, runs, [&] { return ModuleWrite(Scratch("m"), pieces, 128 * KIB) * perPiece; },
        [&] { return PlainWrite(Scratch("b"), pieces, 128 * KIB, false, false, true) * perPiece; }));
  }

  void SmallReads() {
    const std::string name = "64 KiB pieces in 50 folders read with one 64 KiB read each, warm";
    if (!Wanted(name)) return;
    if (!UseSettings(g_root, "")) return;
    auto pieces = Pieces(scale.smallPieces, 64 * KIB, 50);
    if (PlainWrite(g_root / "s", pieces, 64 * KIB, false, false, true) < 0) return;
    // Untimed, to bring the files into the page cache, which makes the first measured run warm as
    // well.
    PlainRead(g_root / "s", pieces, 64 * KIB);
    const double perPiece = 1.0 / 64 * 1024;
    Row row = Start(name, "pieces/s", true, "plain open/read/close", "");
    Print(Measure(
        row, runs, [&] { return ModuleRead(g_root / "s", pieces, 64 * KIB) * perPiece; },
        [&] { return PlainRead(g_root / "s", pieces, 64 * KIB) * perPiece; }));
#ifndef _WIN32
    row = Start(name, "pieces/s", true, "bare open/pread/close", "");
    Print(Measure(
        row, runs, [&] { return ModuleRead(g_root / "s", pieces, 64 * KIB) * perPiece; },
        [&] { return BareOpenReadClose(g_root / "s", pieces, 64 * KIB) * perPiece; }));
    row = Start(name, "pieces/s", true, "bare open/fstat/fcntl/pread/close, the calls of the module's open", "");
    Print(Measure(
        row, runs, [&] { return ModuleRead(g_root / "s", pieces, 64 * KIB) * perPiece; },
        [&] { return BareOpenReadClose(g_root / "s", pieces, 64 * KIB, true) * perPiece; }));
#endif
    // The same files as the p folder, under an h folder that holds none of them: the
    // h folder, where present bytes are looked for first, misses every time.
    const fs::path emptyH = g_root / "s-empty-h";
    fs::create_directories(emptyH);
    // The baseline reads the same files directly, so the ratio against the first row of this name
    // shows the extra cost of the missed lookup.
    row = Start(name + ", only in the p folder", "pieces/s", true, "plain open/read/close", "");
    Print(Measure(
        row, runs, [&] { return ModuleRead(g_root / "s", pieces, 64 * KIB, emptyH) * perPiece; },
        [&] { return PlainRead(g_root / "s", pieces, 64 * KIB) * perPiece; }));
  }

  // Puts a description file for `id` where the module looks for it.
  static bool StoreDescription(const ContentId& id, const std::string& bytes) {
    fs::path path = g_root / "cf" / "Kelmar" / "cf" / fs::path(ContentIdText(id));
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that it runs even after a short write; it also
    // reports bytes that failed on their way out of the buffer.
    return std::fclose(file) == 0 && ok;
  }

  void FirstOpen() {
    const std::string name = "first open of " + std::to_string(scale.mapPieces) + " pieces in 200 folders";
    if (!Wanted(name)) return;
    if (!UseSettings(g_root, "")) return;
    auto pieces = Pieces(scale.mapPieces, 64 * KIB, 200);
    const fs::path folder = g_root / "map";
    fs::create_directories(folder);
    // Built once for all runs; StoreDescription writes it anew under each run's id, outside the
    // timed span.
    const std::string bytes = DescriptionBytes(folder, pieces, false);
    Row row = Start(name, "ms", false, "", "defaults, description file, read-only open");
#ifdef ORVANE_BENCH_PUGIXML
    row.baselineName = "read the file, tree of its XML text";
#endif
    auto module = [&]() -> double {
      // A fresh id per run: the module has not opened it before, so the run measures a first open
      // and not a reopen, which Reopen covers.
      ContentId id = FreshId();
      if (!StoreDescription(id, bytes)) return -1;
      auto start = std::chrono::steady_clock::now();
      // The null image makes the module read the description from the file just stored.
      std::uint32_t h = ApiOpen(&id, READ_ONLY, nullptr);
      double ms = Seconds(start) * 1000;
      // `ms` is fixed by now, so the length check, the close and the delete aren't timed.
      if (h == BAD || ApiGetLength(h) == 0) return -1;
      ApiClose(h);
      ApiDelete(&id);
      return ms;
    };
    // Without pugixml this stays empty, and the row has no baseline name either.
    std::function<double()> baseline;
#ifdef ORVANE_BENCH_PUGIXML
    // The XML text begins after 32 bytes per piece and 32 more: with 200000 pieces, at byte
    // 6400032.
    const std::size_t textAt = 32 * (pieces.size() + 1);
    const fs::path copy = g_root / "cf" / "baseline.bin";
    {
      std::FILE* file = std::fopen(copy.string().c_str(), "wb");
      if (!file) return;
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    baseline = [&]() -> double {
      auto start = std::chrono::steady_clock::now();
      std::FILE* file = std::fopen(copy.string().c_str(), "rb");
      if (!file) return -1;
      // The buffer is sized from `bytes`, from which the copy was written; load_buffer then gets
      // the bytes really read past textAt.
      std::string read(bytes.size(), '\0');
      std::size_t got = std::fread(&read[0], 1, read.size(), file);
      std::fclose(file);
      pugi::xml_document document;
      pugi::xml_parse_result result = document.load_buffer(read.data() + textAt, got - textAt);
      double ms = Seconds(start) * 1000;
      return result ? ms : -1;
    };
#endif
    Print(Measure(row, 3 * runs, module, baseline));  // cheap and noisy: more runs
  }

  void Reopen() {
    const std::string name = "reopen of a parked content, open and close pairs";
    if (!Wanted(name)) return;
    if (!UseSettings(g_root, "")) return;
    auto pieces = Pieces(1000, 64 * KIB, 10);
    const fs::path folder = g_root / "parked";
    fs::create_directories(folder);
    ContentId id = FreshId();
    if (!StoreDescription(id, DescriptionBytes(folder, pieces, false))) return;
    std::uint32_t first = ApiOpen(&id, READ_WRITE, nullptr);
    if (first == BAD) return;
    // This first open and close leaves the content known to the module, so the timed pairs are
    // reopens; without it the first pair would carry the cost of reading the description.
    ApiClose(first);
    auto pairs = [&](std::uint32_t flags) -> double {
      auto start = std::chrono::steady_clock::now();
      for (unsigned i = 0; i < scale.reopenPairs; ++i) {
        std::uint32_t h = ApiOpen(&id, flags, nullptr);
        if (h == BAD) return -1;
        ApiClose(h);
      }
      // Seconds to microseconds, per pair: 0.1 s for 20000 pairs is 5 us.
      return Seconds(start) * 1e6 / scale.reopenPairs;
    };
    Row row = Start(name + ", read-write", "us/pair", false, "read-only pairs", "defaults");
    // Both sides are the module: read-only pairs are the yardstick for read-write ones. Triple
    // runs, as in FirstOpen.
    Print(Measure(
        row, 3 * runs, [&] { return pairs(READ_WRITE); }, [&] { return pairs(READ_ONLY); }));
    ApiDelete(&id);
  }

  void Lookup() {
    const std::string name = "FindPiece on " + std::to_string(scale.lookupPieces) + " pieces";
    if (!Wanted(name)) return;
    ContentEntry entry;
    std::vector<std::uint64_t> starts;
    starts.reserve(scale.lookupPieces);
    for (unsigned i = 0; i < scale.lookupPieces; ++i) {
      PieceRecord record;
      // Pieces follow each other without gaps, so every position below describedLength lies in one
      // of them; that lets the lookup below use FindPiece's result without a null check.
      record.start = std::uint64_t(i) * 65536;
      record.size = 65536;
      record.name = u"p";
      InsertPiece(entry.pieces, std::move(record));
      starts.push_back(std::uint64_t(i) * 65536);
    }
    entry.describedLength = std::uint64_t(scale.lookupPieces) * 65536;
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> at(1000000);
    for (auto& position : at) position = random() % entry.describedLength;
    std::uint64_t sink = 0;
    auto module = [&]() -> double {
      auto start = std::chrono::steady_clock::now();
      for (std::uint64_t position : at) sink += FindPiece(entry, position)->start;
      return Seconds(start) * 1e9 / static_cast<double>(at.size());
    };
    auto baseline = [&]() -> double {
      auto start = std::chrono::steady_clock::now();
      // upper_bound finds the first start above the position; the one before it is the start of
      // the piece that holds it. Position 70000 gives 131072, then 65536. The first start is 0, so
      // stepping back stays inside the list.
      for (std::uint64_t position : at) sink += *(std::upper_bound(starts.begin(), starts.end(), position) - 1);
      return Seconds(start) * 1e9 / static_cast<double>(at.size());
    };
    Row row = Start(name, "ns/lookup", false, "binary search of the starts", "");
    Print(Measure(row, 3 * runs, module, baseline));
    // Using `sink` here keeps the compiler from removing the lookups, whose results serve nothing
    // else.
    if (sink == 42) std::printf(" ");
  }
};

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  // Options apply in the order given: --tiny sets runs to 1, so --runs counts when it comes after
  // --tiny.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--tiny") {
      // By position, in the order of Scale's fields: 2 big pieces, 1 small-write piece, 40 small
      // pieces, 2000 map pieces and so on.
      bench.scale = Scale{2, 1, 40, 2000, 100, 10000, 64, 2, 40};
      bench.fileLike = FileLikeScale{4, 64, 200};
      bench.memoryFsPieces = 4;
      bench.hostWrites = HostWriteScale{2, 64, 64};
      bench.pageStore = PageStoreScale{4, 200, 2, 200};
      bench.tool = ToolScale{16, 16};
      bench.mount = MountScale{16, 256};
      bench.runs = 1;
    } else if (arg == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that isn't a number, and max lifts that and negative counts to 1.
      bench.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--each") {
      ShowEachRun(true);
    } else if (arg == "--only" && i + 1 < argc) {
      bench.only = argv[++i];
    } else {
      // --runs or --only as the last word, without its value, ends here too.
      std::fprintf(stderr, "usage: orvane_bench [--tiny] [--runs N] [--only TEXT] [--each]\n");
      return 2;
    }
  }
  // The rows build their paths from g_root, so it has to be set before the first of them.
  g_root = fs::temp_directory_path() / ("orvane-bench-" + std::to_string(PlatformOs().UnixTime()));
  fs::create_directories(g_root);
  InstallBenchOs(g_root);

  const Scale& s = bench.scale;
  PrintHeader();
  bench.SequentialWrite("64 KiB sequential writes into 4 MiB pieces", "writeflags=0", s.bigPieces, 64 * KIB, false,
                        false, true);
  bench.SequentialWrite("64 KiB sequential writes into 4 MiB pieces", "", s.bigPieces, 64 * KIB, false, true, false);
  bench.SequentialWrite("4 KiB host writes into 4 MiB pieces", "writeflags=0", s.smallWritePieces, 4 * KIB, false,
                        false, false);
  bench.SequentialWrite("64 KiB sequential writes, pool disabled", "writeflags=0\nblockcache=0", s.bigPieces, 64 * KIB,
                        false, false, false);
  bench.SequentialWrite("64 KiB sequential writes, big files unbuffered", "writeflags=2", s.bigPieces, 64 * KIB, true,
                        false, false);
  bench.DurableWrites("durable: 64 KiB sequential writes into 4 MiB pieces, flush every 16 MiB", s.durableBigPieces,
                      4 * MIB, 64 * KIB, 1 * MIB, 0);
  bench.DurableWrites("durable: 1 MiB sequential writes into 4 MiB pieces, flush every 16 MiB", s.durableBigPieces,
                      4 * MIB, 1 * MIB, 1 * MIB, 0);
  bench.DurableWrites("durable: 128 KiB pieces in 50 folders written whole, flush every 16 MiB", s.durableSmallPieces,
                      128 * KIB, 128 * KIB, 0, 50);
  bench.Reads();
  bench.FileLike();
  HostWriteRows(g_root, bench.hostWrites, bench.runs, [&bench](const std::string& name, const std::string& settings) {
    return bench.Wanted(name, settings);
  });
  {
    // The memory file system's rows, where storage costs nothing and the module's own
    // cost per call shows.
    std::error_code ec;
    // Without a /dev/shm folder the path is empty, and if the folder in it can't be made `ec` is
    // set; PageStoreRows gets an empty path in both cases. The folder's name is that of g_root, so
    // the two can be matched.
    const fs::path memory = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") / g_root.filename() : fs::path();
    if (!memory.empty()) fs::create_directories(memory, ec);
    PageStoreRows(
        g_root, ec ? fs::path() : memory, bench.pageStore, bench.runs,
        [&bench](const std::string& name, const std::string& settings) { return bench.Wanted(name, settings); });
    if (!memory.empty()) fs::remove_all(memory, ec);
  }
  bench.ThrottledWrites();
  bench.SmallWholeWrites("writeflags=0", true);
  bench.SmallWholeWrites("", false);
  bench.BufferedWholeWrites();
  bench.SmallReads();
  bench.FirstOpen();
  bench.Reopen();
  bench.Lookup();
  ToolRows(g_root, bench.tool, bench.runs,
           [&bench](const std::string& name, const std::string& settings) { return bench.Wanted(name, settings); });

  MountRows(g_root, bench.mount, bench.runs,
            [&bench](const std::string& name, const std::string& settings) { return bench.Wanted(name, settings); });

  RemoveBenchOs();
  std::error_code ec;
  // The error code keeps a failed removal from throwing; the exit status stays 0.
  fs::remove_all(g_root, ec);
  return 0;
}
