/*
 * Replays seeded random page reads, writes and flushes through the module and then through one
 * plain file, and prints the two speeds as a row. PageStoreRows builds each list of steps once, so
 * both sides and all runs of a row make the same calls. Rows makes the host files, applies each
 * setting and gives Measure one function per side, each of which calls Run. A module run counts
 * only after it has closed and WrittenInFiles has found its pages in the piece files. A negative
 * figure marks a failed run.
 */
#include "page_store_rows.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "host_sides.h"

namespace orvane::bench {

namespace {

constexpr std::uint32_t MIB = 1024 * 1024;

enum class Op : std::uint8_t { READ, WRITE, FLUSH };

// `page` is an index, which Run multiplies by PAGE_BYTES. A FLUSH step carries 0 there and Run
// ignores it.
struct Step {
  Op op;
  std::uint64_t page;
};

// A database's calls: each write is preceded by reads of pages (one of a page written a
// little earlier, or any page, then any page), and every 10-100 writes end with a flush.
// `readsPerWrite` 0 gives writes alone; `flushes` false gives one flush at the end.
std::vector<Step> Workload(std::uint64_t pages, unsigned writes, unsigned readsPerWrite, bool flushes, unsigned seed) {
  // The engine's raw output is reduced with a modulo, so one seed gives one list of steps. `pages`
  // is a divisor here and must not be 0.
  std::mt19937_64 random(seed);
  std::vector<Step> steps;
  std::vector<std::uint64_t> recent;
  unsigned untilFlush = 10 + static_cast<unsigned>(random() % 91);
  for (unsigned w = 0; w < writes; ++w) {
    for (unsigned r = 0; r < readsPerWrite; ++r) {
      const bool again = r == 0 && !recent.empty() && random() % 2 == 0;
      steps.push_back(
          {Op::READ, again ? recent[static_cast<std::size_t>(random() % recent.size())] : random() % pages});
    }
    const std::uint64_t page = random() % pages;
    steps.push_back({Op::WRITE, page});
    if (recent.size() < 64) {
      recent.push_back(page);
    } else {
      // Write w takes the slot of write w - 64, the oldest one kept: write 64 replaces slot 0,
      // write 65 slot 1.
      recent[w % 64] = page;
    }
    if (flushes && --untilFlush == 0) {
      steps.push_back({Op::FLUSH, 0});
      untilFlush = 10 + static_cast<unsigned>(random() % 91);
    }
  }
  steps.push_back({Op::FLUSH, 0});
  return steps;
}

// Runs the steps; MiB/s of pages moved, the final flush (and a module's close) included.
template <class Side>
double Run(Side& side, const std::vector<Step>& steps, unsigned round, const std::function<bool()>& flush,
           const std::function<bool()>& finish) {
  ReadBuffer page(PAGE_BYTES);
  std::vector<std::uint8_t> written(PAGE_BYTES);
  std::uint64_t moved = 0;
  auto start = std::chrono::steady_clock::now();
  for (const Step& step : steps) {
    const std::uint64_t at = step.page * PAGE_BYTES;
    switch (step.op) {
      case Op::READ:
        if (!side.Read(at, page.data(), PAGE_BYTES)) return -1;
        moved += PAGE_BYTES;
        break;
      case Op::WRITE:
        FillPage(written.data(), step.page, round);
        if (!side.Write(at, written.data(), PAGE_BYTES)) return -1;
        moved += PAGE_BYTES;
        break;
      case Op::FLUSH:
        if (!flush()) return -1;
        break;
    }
  }
  if (!finish()) return -1;
  // Reads and writes both count: 20000 writes with two reads each move 60000 pages, or 234.375 MiB
  // at 4 KiB a page.
  return static_cast<double>(moved) / MIB / Seconds(start);
}

// Whether every page the steps wrote is in its piece file, so a row whose writes went
// nowhere fails instead of being fast.
bool WrittenInFiles(const HostContent& content, const std::vector<Step>& steps, unsigned round) {
  // The first piece's size is used for all, so the pieces must be equal and there must be at least
  // one. With 1 MiB pieces and 4 KiB pages, page 300 starts at byte 1228800, which is piece 1 at
  // offset 180224.
  const std::uint32_t pieceSize = content.pieces.front().size;
  std::vector<std::unique_ptr<PlainSide>> files(content.pieces.size());
  std::vector<std::uint8_t> want(PAGE_BYTES), got(PAGE_BYTES);
  for (const Step& step : steps) {
    if (step.op != Op::WRITE) continue;
    const std::uint64_t at = step.page * PAGE_BYTES;
    const auto piece = static_cast<std::size_t>(at / pieceSize);
    auto& file = files[piece];
    if (!file) file = std::make_unique<PlainSide>(PiecePath(content.folder, content.pieces[piece]), 0);
    // Rebuilt from the page and round that Run passed, so a page written several times in one run
    // still has a single expected content.
    FillPage(want.data(), step.page, round);
    if (!file->Read(at % pieceSize, got.data(), PAGE_BYTES) || got != want) {
      std::fprintf(stderr, "page %llu is not in its piece file\n", static_cast<unsigned long long>(step.page));
      return false;
    }
  }
  return true;
}

struct Setting {
  std::string text;  // the settings file's lines
  bool plainSyncs;   // the plain file is synced where the module flushes
};

void Rows(const fs::path& settingsRoot, const fs::path& root, const std::string& name, std::uint32_t pieceSize,
          unsigned pieceCount, const std::vector<Step>& steps, const std::vector<Setting>& settings, int runs,
          const std::function<bool(const std::string&, const std::string&)>& wanted) {
  // When no setting is wanted, nothing is created on disk. The filter gets the raw settings text,
  // empty for the defaults, not the form printed in the row.
  bool any = false;
  for (const Setting& s : settings) any = any || wanted(name, s.text);
  if (!any) return;
  HostContent content;
  content.folder = root / "page-store";
  content.pieces = Pieces(pieceCount, pieceSize, 0);
  content.total = std::uint64_t(pieceCount) * pieceSize;
  // Nothing claimed present: a database's file is written by the host, and bytes
  // claimed present are never rewritten.
  content.image = DescriptionImage(content.folder, content.pieces, false, pieceSize);
  const fs::path plainPath = root / "page-store-plain.bin";
  if (MakeHostFiles(content, plainPath)) {
    // The files are made once and reused by all runs and settings, so each run on either side
    // takes a new number for FillPage. Starting it again per setting would repeat fills that are
    // already in the files.
    unsigned round = 0;
    for (const Setting& s : settings) {
      if (!wanted(name, s.text) || !UseSettings(settingsRoot, s.text)) continue;
      std::string shown = s.text.empty() ? "defaults" : s.text;
      for (char& c : shown)
        if (c == '\n') c = ',';
      Row row = NewRow(name, "MiB/s",
                       std::string("one plain file, pread/pwrite") + (s.plainSyncs ? ", fdatasync at each flush" : ""),
                       shown + ", throttles 0");
      PrintRow(Measure(
          row, runs,
          [&] {
            // Opened before Run starts its clock, so opening is not timed, while Close is passed
            // as `finish` and is. The piece files are compared after Close, outside the timed
            // part.
            ModuleSide module(content);
            if (!module.ok()) return -1.0;
            const unsigned r = ++round;
            const double figure = Run(
                module, steps, r, [&] { return module.Flush(); }, [&] { return module.Close(); });
            return figure < 0 || !WrittenInFiles(content, steps, r) ? -1.0 : figure;
          },
          [&] {
            PlainSide plain(plainPath, 0);
            if (!plain.ok()) return -1.0;
            // Serves as both flush and finish, so with `plainSyncs` the file is synced once more
            // at the end. Otherwise it succeeds without doing anything.
            auto sync = [&] { return !s.plainSyncs || plain.Sync(); };
            return Run(plain, steps, ++round, sync, sync);
          }));
    }
  }
  std::error_code ec;
  fs::remove_all(content.folder, ec);
  fs::remove(plainPath, ec);
}

}  // namespace

void PageStoreRows(const fs::path& root, const fs::path& memoryRoot, const PageStoreScale& scale, int runs,
                   const std::function<bool(const std::string&, const std::string&)>& wanted) {
  const std::uint64_t pages = std::uint64_t(scale.pieces) * MIB / PAGE_BYTES;
  const std::string size = std::to_string(scale.pieces) + " MiB";
  Rows(root, root,
       "page store: random 4 KiB page reads and writes, a flush every 10-100 writes, " + size + " of 1 MiB pieces", MIB,
       scale.pieces, Workload(pages, scale.writes, 2, true, 23),
       {{"writeflags=0", false}, {"", false}, {"syncflush=1\nwriteflags=0", true}}, runs, wanted);
  if (memoryRoot.empty()) return;
  const std::uint64_t memoryPages = std::uint64_t(scale.memoryPieces) * 4 * MIB / PAGE_BYTES;
  const std::string memorySize = std::to_string(scale.memoryPieces * 4) + " MiB of 4 MiB pieces";
  const std::vector<Setting> plain = {{"writeflags=0", false}};
  // The settings still go under `root`; only the content and the plain file are placed under
  // `memoryRoot`.
  Rows(root, memoryRoot, "memory file system: random 4 KiB writes, then flushed, " + memorySize, 4 * MIB,
       scale.memoryPieces, Workload(memoryPages, scale.memoryWrites, 0, false, 29), plain, runs, wanted);
  // Seven reads to three writes: two reads before each of most writes.
  std::vector<Step> mix;
  {
    std::mt19937_64 random(31);
    // The braces fix the order of the draws, kind first and then page. The default 131072 gives
    // 436906 steps, of which about 131072 are writes, as many as in the row above.
    for (unsigned i = 0; i < scale.memoryWrites * 10 / 3; ++i)
      mix.push_back({random() % 10 < 7 ? Op::READ : Op::WRITE, random() % memoryPages});
    mix.push_back({Op::FLUSH, 0});
  }
  Rows(root, memoryRoot, "memory file system: 70/30 random 4 KiB reads and writes, then flushed, " + memorySize,
       4 * MIB, scale.memoryPieces, mix, plain, runs, wanted);
}

}  // namespace orvane::bench
