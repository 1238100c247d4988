#include "host_write_rows.h"

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "api/api.h"
#include "bench_support.h"
#include "os/os.h"

namespace orvane::bench {

namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * KIB;
constexpr std::uint32_t BLOCK = 4 * KIB;
constexpr std::uint32_t READ_WRITE = 0xC0000000u;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;

// The bytes of block `i` in write round `round`: every block tells itself apart.
void FillBlock(std::uint8_t* out, std::uint64_t i, unsigned round) {
  std::uint64_t x = i * 0x9E3779B97F4A7C15ull + round * 0xBF58476D1CE4E5B9ull + 1;
  for (std::uint32_t k = 0; k < BLOCK; k += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out + k, &x, 8);
  }
}

// How the module's overlapped routine opens a 4 MiB piece file under `writeflags` (bit 1,
// unbuffered big files, is not measured here), for the plain file.
std::uint32_t PlainFlags(unsigned writeFlags) {
  std::uint32_t flags = fileopen::ATTRIBUTE_ARCHIVE;
  if (writeFlags & 4) flags |= fileopen::FLAG_WRITE_THROUGH;
  return flags;
}

struct Content {
  fs::path folder;
  std::vector<Piece> pieces;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> image;  // one record per MiB, nothing present
};

// The content's piece files and the plain file exist at their full size before a run,
// as a host's file would, so both sides overwrite.
bool MakeFiles(const Content& content, const fs::path& plain) {
  OsLayer& os = PlatformOs();
  std::vector<std::uint8_t> zeros(MIB);
  auto fill = [&](const fs::path& path, std::uint64_t size) {
    OsHandle file;
    if (os.OpenFile(ModulePath(path), READ_WRITE, fileopen::SHARE_ALL, fileopen::CREATE_ALWAYS,
                    fileopen::ATTRIBUTE_ARCHIVE, &file) != 0)
      return false;
    bool ok = true;
    for (std::uint64_t at = 0; at < size && ok; at += MIB) {
      std::uint32_t done = 0;
      ok = os.WriteAt(file, at, zeros.data(), MIB, &done) == 0 && done == MIB;
    }
    os.CloseHandle(file);
    return ok;
  };
  fs::create_directories(content.folder);
  for (const Piece& piece : content.pieces)
    if (!fill(PiecePath(content.folder, piece), piece.size)) return false;
  return fill(plain, content.total);
}

// One plain file given the same calls.
class PlainSide {
 public:
  PlainSide(const fs::path& path, unsigned writeFlags) {
    if (PlatformOs().OpenFile(ModulePath(path), READ_WRITE, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING,
                              PlainFlags(writeFlags), &file_) != 0)
      file_ = OS_INVALID_HANDLE;
  }
  ~PlainSide() {
    if (ok()) PlatformOs().CloseHandle(file_);
  }
  bool ok() const { return IsValidHandle(file_); }
  bool Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n) {
    std::uint32_t done = 0;
    return PlatformOs().WriteAt(file_, at, data, n, &done) == 0 && done == n;
  }
  bool Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n) {
    std::uint32_t done = 0;
    return PlatformOs().ReadAt(file_, at, into, n, &done) == 0 && done == n;
  }

 private:
  OsHandle file_ = OS_INVALID_HANDLE;
};

// The module through its calls, as a host drives it.
class ModuleSide {
 public:
  explicit ModuleSide(Content& content) {
    std::vector<std::uint8_t> image = content.image;
    id_ = FreshId();
    handle_ = ApiOpen(&id_, READ_WRITE, image.data());
  }
  ~ModuleSide() {
    if (ok()) ApiClose(handle_);
    ApiDelete(&id_);
  }
  bool ok() const { return handle_ != BAD; }
  bool Write(std::uint64_t at, const std::uint8_t* data, std::uint32_t n) {
    std::uint32_t done = 0;
    ApiSetPointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32));
    return ApiWrite(handle_, data, n, &done) == 0 && done == n;
  }
  bool Read(std::uint64_t at, std::uint8_t* into, std::uint32_t n) {
    std::uint32_t done = 0;
    ApiSetPointer(handle_, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at >> 32));
    return ApiRead(handle_, into, n, &done) == 0 && done == n;
  }
  bool FlushRange(std::uint64_t end) { return ApiFlushRange(handle_, end) == 0; }
  bool Close() {
    const bool flushed = ApiFlush(handle_) == 0;
    ApiClose(handle_);
    handle_ = BAD;
    return flushed;
  }

 private:
  ContentId id_{};
  std::uint32_t handle_ = BAD;
};

// Random 4 KiB writes at whole-block positions, then everything flushed and closed.
template <class Side>
double RandomWrites(Side& side, const std::vector<std::uint64_t>& at, unsigned round,
                    const std::function<bool()>& finish) {
  std::vector<std::uint8_t> block(BLOCK);
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t position : at) {
    FillBlock(block.data(), position / BLOCK, round);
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
    FillBlock(block, i, round);
    if (!side.Write(std::uint64_t(i) * BLOCK, block, BLOCK)) return -1;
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

  Content content;
  content.folder = root / "host-writes";
  content.pieces = Pieces(scale.pieces, 4 * MIB, 0);
  content.total = std::uint64_t(scale.pieces) * 4 * MIB;
  content.image = DescriptionImage(content.folder, content.pieces, false, MIB);
  const fs::path plainPath = root / "host-writes-plain.bin";
  if (!MakeFiles(content, plainPath)) return;

  std::mt19937_64 randomness(17);
  std::vector<std::uint64_t> at(scale.randomWrites);
  for (auto& position : at) position = randomness() % (content.total / BLOCK) * BLOCK;
  const unsigned readBackBlocks = std::min<unsigned>(scale.readBackBlocks, unsigned(content.total / BLOCK));
  unsigned round = 0;

  for (const Setting& s : settings) {
    if (!UseSettings(root, s.text)) continue;
    const std::string plainName =
        std::string("one plain file") + (s.writeFlags & 4 ? ", write-through" : "") + ", same calls";
    if (wanted(random, s.text)) {
      Row row = StartRow(random, plainName, s.text);
      PrintRow(Measure(
          row, runs,
          [&] {
            ModuleSide module(content);
            return module.ok() ? RandomWrites(module, at, ++round, [&] { return module.Close(); }) : -1;
          },
          [&] {
            PlainSide plain(plainPath, s.writeFlags);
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
            if (!module.ok()) return -1.0;
            auto before = [&](std::uint64_t end) { return !writeOutFirst || module.FlushRange(end); };
            return ReadBack(module, readBackBlocks, ++round, before, [&] { return module.Close(); });
          },
          [&] {
            PlainSide plain(plainPath, s.writeFlags);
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
