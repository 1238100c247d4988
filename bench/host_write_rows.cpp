/*
 * Times a host that overwrites existing content in 4 KiB blocks, through the module and through
 * one plain file, and prints a MiB/s row per case. HostWriteRows makes the files for both sides
 * once, then goes through the settings; for a wanted row it hands Measure two lambdas, which open
 * a side and pass it to the RandomWrites or ReadBack template. The templates know a side by its
 * Write and Read calls, while closing and range flushes come in as callbacks. A failed write, read
 * or finish, or a wrong byte, turns the run's result into -1.
 */
#include "host_write_rows.h"

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "host_sides.h"
#include "os/os.h"

namespace orvane::bench {

namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * KIB;
constexpr std::uint32_t BLOCK = PAGE_BYTES;

// How the module's overlapped routine opens a 4 MiB piece file under `writeflags` (bit 1,
// unbuffered big files, is not measured here), for the plain file.
std::uint32_t PlainFlags(unsigned writeFlags) { return writeFlags & 4 ? fileopen::FLAG_WRITE_THROUGH : 0; }

// Random 4 KiB writes at whole-block positions, then everything flushed and closed.
template <class Side>
double RandomWrites(Side& side, const std::vector<std::uint64_t>& at, unsigned round,
                    const std::function<bool()>& finish) {
  std::vector<std::uint8_t> block(BLOCK);
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t position : at) {
    // Filled inside the timed loop for both sides alike. The round goes into the bytes, so a run
    // writes different data from the run before it; a position drawn twice gets the same bytes
    // again.
    FillPage(block.data(), position / BLOCK, round);
    if (!side.Write(position, block.data(), BLOCK)) return -1;
  }
  if (!finish()) return -1;
  return static_cast<double>(at.size()) * BLOCK / MIB / Seconds(start);
}

// Sequential 4 KiB writes; after every fourth, the last four blocks are read back and
// checked. `writeOutFirst`: the module is asked to write them out before the read.
template <class Side>
double ReadBack(Side& side, unsigned blocks, unsigned round, const std::function<bool(std::uint64_t)>& beforeRead,
                const std::function<bool()>& finish) {
  std::vector<std::uint8_t> written(4 * BLOCK), read(4 * BLOCK);
  auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < blocks; ++i) {
    std::uint8_t* block = written.data() + (i % 4) * BLOCK;
    FillPage(block, i, round);
    if (!side.Write(std::uint64_t(i) * BLOCK, block, BLOCK)) return -1;
    // Example: i = 7 fills the fourth slot of `written`, so `from` is block 4 (byte 16384),
    // beforeRead gets the end 32768, and blocks 4 to 7 are compared. With a count not divisible by
    // 4 the last one to three blocks are written but not read back.
    if (i % 4 != 3) continue;
    const std::uint64_t from = std::uint64_t(i - 3) * BLOCK;
    if (!beforeRead(from + 4 * BLOCK) || !side.Read(from, read.data(), 4 * BLOCK)) return -1;
    if (std::memcmp(read.data(), written.data(), 4 * BLOCK) != 0) return -1;
  }
  if (!finish()) return -1;
  return blocks * double(BLOCK) / MIB / Seconds(start);
}

Row StartRow(const std::string& name, const std::string& baseline, const std::string& settings) {
  std::string shown = settings.empty() ? "defaults" : settings;
  for (char& c : shown)
    if (c == '\n') c = ',';
  return NewRow(name, "MiB/s", baseline, shown + ", throttles 0");
}

}  // namespace

void HostWriteRows(const fs::path& root, const HostWriteScale& scale, int runs,
                   const std::function<bool(const std::string&, const std::string&)>& wanted) {
  const std::string random = "random 4 KiB writes into 4 MiB pieces, then flushed";
  const std::string readBack = "sequential 4 KiB writes read back every 4 blocks before any flush";
  const std::string readBackOut = "sequential 4 KiB writes read back every 4 blocks, each range flushed first";
  struct Setting {
    std::string text;
    unsigned writeFlags;
  };
  const Setting settings[] = {{"", 5}, {"writeflags=0", 0}};
  bool any = false;
  for (const Setting& s : settings)
    any = any || wanted(random, s.text) || wanted(readBack, s.text) || wanted(readBackOut, s.text);
  if (!any) return;

  HostContent content;
  content.folder = root / "host-writes";
  content.pieces = Pieces(scale.pieces, 4 * MIB, 0);
  content.total = std::uint64_t(scale.pieces) * 4 * MIB;
  content.image = DescriptionImage(content.folder, content.pieces, false, MIB);
  const fs::path plainPath = root / "host-writes-plain.bin";
  if (!MakeHostFiles(content, plainPath)) return;

  std::mt19937_64 randomness(17);
  std::vector<std::uint64_t> at(scale.randomWrites);
  // Modulo the block count, then times the block size: with 64 pieces there are 65536 blocks, so a
  // draw of 65537 gives block 1 at byte 4096. The fixed seed gives both sides and later launches
  // the same positions.
  for (auto& position : at) position = randomness() % (content.total / BLOCK) * BLOCK;
  const unsigned readBackBlocks = std::min<unsigned>(scale.readBackBlocks, unsigned(content.total / BLOCK));
  unsigned round = 0;

  for (const Setting& s : settings) {
    // The settings must be in force before a ModuleSide opens the content below; if they can't be,
    // this setting's rows are skipped.
    if (!UseSettings(root, s.text)) continue;
    const std::string plainName =
        std::string("one plain file") + (s.writeFlags & 4 ? ", write-through" : "") + ", same calls";
    if (wanted(random, s.text)) {
      Row row = StartRow(random, plainName, s.text);
      PrintRow(Measure(
          row, runs,
          [&] {
            // Opened before RandomWrites starts its clock, so the figure leaves the open out, but
            // Close with its flush runs as `finish` inside the timed span.
            ModuleSide module(content);
            return module.ok() ? RandomWrites(module, at, ++round, [&] { return module.Close(); }) : -1;
          },
          [&] {
            PlainSide plain(plainPath, PlainFlags(s.writeFlags));
            return plain.ok() ? RandomWrites(plain, at, ++round, [] { return true; }) : -1;
          }));
    }
    for (bool writeOutFirst : {false, true}) {
      const std::string& name = writeOutFirst ? readBackOut : readBack;
      if (!wanted(name, s.text)) continue;
      Row row = StartRow(name, plainName, s.text);
      PrintRow(Measure(
          row, runs,
          [&] {
            ModuleSide module(content);
            // -1.0 and not -1: the lambda's return statements must agree on double.
            if (!module.ok()) return -1.0;
            auto before = [&](std::uint64_t end) { return !writeOutFirst || module.FlushRange(end); };
            return ReadBack(module, readBackBlocks, ++round, before, [&] { return module.Close(); });
          },
          [&] {
            PlainSide plain(plainPath, PlainFlags(s.writeFlags));
            if (!plain.ok()) return -1.0;
            return ReadBack(
                plain, readBackBlocks, ++round, [](std::uint64_t) { return true; }, [] { return true; });
          }));
    }
  }
  std::error_code ec;
  fs::remove_all(content.folder, ec);
  fs::remove(plainPath, ec);
}

}  // namespace orvane::bench
