// A host that uses a content as a file measures it against one plain file of the same
// size: the same positions, the same lengths, one call at a time. The module's handle
// is opened before the clock starts (its first open has a row of its own); the first
// open of each piece file counts.
#include "file_like_rows.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "api/api.h"
#include "host_sides.h"

namespace orvane::bench {

namespace {

constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * KIB;
constexpr std::uint32_t READ_WRITE = 0xC0000000u;
constexpr std::uint32_t READ_ONLY = 0x80000000u;
constexpr std::uint32_t BAD = 0xFFFFFFFFu;
constexpr std::uint32_t PATTERN_BYTES = 4 * MIB;

// The content's byte at offset x is Pattern()[x % PATTERN_BYTES], on both sides.
const std::vector<std::uint8_t>& Pattern() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(PATTERN_BYTES);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 12) ^ (i >> 20));
    return b;
  }();
  return bytes;
}

// A content's shape: its pieces and the size of its index records (0: one per piece).
struct Shape {
  std::string name;
  std::vector<Piece> pieces;
  std::uint32_t segment = 0;
  // Also a row with every piece file open before the clock (for as few pieces as a
  // handle keeps open).
  bool piecesOpenRow = false;
  std::uint64_t Length() const { return pieces.back().start + pieces.back().size; }
};

// The content's piece files below `folder` and the plain file beside them, same bytes.
bool WriteFiles(const Shape& shape, const fs::path& folder, const fs::path& plainPath) {
  const std::uint8_t* pattern = Pattern().data();
  {
    std::error_code ec;
    std::ofstream(plainPath, std::ios::binary | std::ios::trunc);
    fs::resize_file(plainPath, shape.Length(), ec);
    if (ec) return false;
  }
  PlainSide plain(plainPath, 0);
  if (!plain.ok()) return false;
  fs::create_directories(folder);
  for (const Piece& piece : shape.pieces) {
    if (!piece.folder.empty()) fs::create_directories(folder / piece.folder);
    std::FILE* file = std::fopen(PiecePath(folder, piece).string().c_str(), "wb");
    if (!file) return false;
    for (std::uint32_t at = 0; at < piece.size;) {
      const std::uint64_t x = piece.start + at;
      const std::uint32_t n =
          std::min<std::uint32_t>(piece.size - at, PATTERN_BYTES - std::uint32_t(x % PATTERN_BYTES));
      const bool ok =
          std::fwrite(pattern + x % PATTERN_BYTES, 1, n, file) == n && plain.Write(x, pattern + x % PATTERN_BYTES, n);
      if (!ok) {
        std::fclose(file);
        return false;
      }
      at += n;
    }
    if (std::fclose(file) != 0) return false;
  }
  return true;
}

std::vector<std::uint64_t> RandomPositions(unsigned count, std::uint64_t length, std::uint32_t unit, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> at(count);
  const std::uint64_t units = length / unit;
  for (auto& position : at) position = random() % units * unit;
  return at;
}

bool Seek(std::uint32_t h, std::uint64_t position) {
  ApiSetPointer(h, static_cast<std::uint32_t>(position), static_cast<std::int32_t>(position >> 32));
  return true;
}

double MiBPerSecond(std::uint64_t bytes, std::chrono::steady_clock::time_point start) {
  return static_cast<double>(bytes) / double(MIB) / Seconds(start);
}

// Reads `chunk` bytes at each position; an empty list reads the whole content in order.
// `piecesOpen`: one byte of every piece is read before the clock starts, so the handle
// has its piece files open already (as many as it keeps).
double ModuleReads(const Shape& shape, const fs::path& folder, const std::vector<std::uint64_t>& at,
                   std::uint32_t chunk, bool piecesOpen = false) {
  std::vector<std::uint8_t> image = DescriptionImage(folder, shape.pieces, true, shape.segment);
  ContentId id = FreshId();
  std::uint32_t h = ApiOpen(&id, READ_ONLY, image.data());
  if (h == BAD) return -1;
  ReadBuffer into(chunk);
  if (piecesOpen) {
    for (const Piece& piece : shape.pieces) {
      std::uint32_t done = 0;
      Seek(h, piece.start);
      ApiRead(h, into.data(), 1, &done);
    }
  }
  std::uint64_t bytes = 0;
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  auto one = [&](std::uint64_t position) {
    std::uint32_t done = 0;
    std::uint32_t result = ApiRead(h, into.data(), chunk, &done);
    if (result != 0 || done != chunk) {
      std::fprintf(stderr, "%s: module read at %llu: result %u, %u bytes\n", shape.name.c_str(),
                   static_cast<unsigned long long>(position), result, done);
      ok = false;
    }
    bytes += done;
  };
  if (at.empty()) {
    for (std::uint64_t position = 0; ok && position < shape.Length(); position += chunk) one(position);
  } else {
    for (std::size_t i = 0; ok && i < at.size(); ++i) {
      Seek(h, at[i]);
      one(at[i]);
    }
  }
  double figure = MiBPerSecond(bytes, start);
  ApiClose(h);
  ApiDelete(&id);
  return ok ? figure : -1;
}

#ifndef _WIN32
// The same reads from the content's own piece files, every one open before the clock,
// by bare pread: what is left between the module and this is the module's own work,
// and between this and one plain file the kernel's share of many files against one.
// The pieces are all of one size.
double PieceFileReads(const Shape& shape, const fs::path& folder, const std::vector<std::uint64_t>& at,
                      std::uint32_t chunk) {
  std::vector<int> files;
  for (const Piece& piece : shape.pieces) {
    files.push_back(::open(PiecePath(folder, piece).c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME));
    if (files.back() < 0) files.back() = ::open(PiecePath(folder, piece).c_str(), O_RDONLY | O_CLOEXEC);
  }
  const std::uint64_t size = shape.pieces.front().size;
  ReadBuffer into(chunk);
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  for (std::uint64_t position : at) {
    const int file = files[position / size];
    ok = ok && ::pread(file, into.data(), chunk, static_cast<off_t>(position % size)) == static_cast<ssize_t>(chunk);
  }
  const double figure = MiBPerSecond(std::uint64_t(at.size()) * chunk, start);
  for (int file : files)
    if (file >= 0) ::close(file);
  return ok ? figure : -1;
}
#endif

double PlainReads(const Shape& shape, const fs::path& plainPath, const std::vector<std::uint64_t>& at,
                  std::uint32_t chunk) {
  PlainSide plain(plainPath, 0);
  if (!plain.ok()) return -1;
  ReadBuffer into(chunk);
  std::uint64_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  if (at.empty()) {
    for (std::uint64_t position = 0; position < shape.Length(); position += chunk, bytes += chunk)
      if (!plain.Read(position, into.data(), chunk)) return -1;
  } else {
    for (std::uint64_t position : at) {
      if (!plain.Read(position, into.data(), chunk)) return -1;
      bytes += chunk;
    }
  }
  return MiBPerSecond(bytes, start);
}

Row StartRow(const std::string& name, const std::string& baseline, const std::string& settings) {
  return NewRow(name, "MiB/s", baseline, settings + ", throttles 0");
}

std::string Size(std::uint64_t bytes) {
  return bytes >= 1024ull * MIB && bytes % (1024ull * MIB) == 0 ? std::to_string(bytes / (1024ull * MIB)) + " GiB"
                                                                : std::to_string(bytes / MIB) + " MiB";
}

void DropFolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

void DropFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// `where`: the files' place when it is not the benchmark's folder, ends the rows' names.
void ReadRows(const FileLikeBench& bench, const Shape& shape, const fs::path& root, const std::string& where) {
  const std::string of = " of a " + Size(shape.Length()) + " content of " + shape.name + ", warm" + where;
  const std::string rnd4 = "random 4 KiB reads" + of, rnd64 = "random 64 KiB reads" + of,
                    seq = "64 KiB sequential reads" + of, rnd4Open = rnd4 + ", piece files already open";
  if (!bench.wanted(rnd4) && !bench.wanted(rnd64) && !bench.wanted(seq) &&
      !(shape.piecesOpenRow && (bench.wanted(rnd4Open) || bench.wanted(rnd4Open + ", against the piece files"))))
    return;
  const fs::path folder = root / "file-like", plain = root / "file-like.plain";
  if (!WriteFiles(shape, folder, plain)) {
    std::fprintf(stderr, "%s: could not write the files\n", shape.name.c_str());
    return;
  }
  const std::string baseline = "one plain file of the same size, pread";
  const std::string settings = "defaults";
  if (bench.wanted(rnd4)) {
    auto at = RandomPositions(bench.scale.randomReads, shape.Length(), 4 * KIB, 17);
    bench.print(Measure(
        StartRow(rnd4, baseline, settings), bench.runs, [&] { return ModuleReads(shape, folder, at, 4 * KIB); },
        [&] { return PlainReads(shape, plain, at, 4 * KIB); }));
  }
  if (shape.piecesOpenRow && bench.wanted(rnd4Open)) {
    // The same reads with the first open of every piece file done before the clock: what
    // is left beside the plain file is the module's own work per read (and the kernel's
    // share of many files against one).
    auto at = RandomPositions(bench.scale.randomReads, shape.Length(), 4 * KIB, 17);
    bench.print(Measure(
        StartRow(rnd4Open, baseline, settings), bench.runs,
        [&] { return ModuleReads(shape, folder, at, 4 * KIB, true); },
        [&] { return PlainReads(shape, plain, at, 4 * KIB); }));
  }
#ifndef _WIN32
  const std::string rnd4Files = rnd4Open + ", against the piece files";
  if (shape.piecesOpenRow && bench.wanted(rnd4Files)) {
    auto at = RandomPositions(bench.scale.randomReads, shape.Length(), 4 * KIB, 17);
    bench.print(Measure(
        StartRow(rnd4Files, "the same piece files, all open, bare pread", settings), bench.runs,
        [&] { return ModuleReads(shape, folder, at, 4 * KIB, true); },
        [&] { return PieceFileReads(shape, folder, at, 4 * KIB); }));
  }
#endif
  if (bench.wanted(rnd64)) {
    auto at = RandomPositions(bench.scale.randomReads, shape.Length(), 64 * KIB, 18);
    bench.print(Measure(
        StartRow(rnd64, baseline, settings), bench.runs, [&] { return ModuleReads(shape, folder, at, 64 * KIB); },
        [&] { return PlainReads(shape, plain, at, 64 * KIB); }));
  }
  if (bench.wanted(seq)) {
    bench.print(Measure(
        StartRow(seq, baseline, settings), bench.runs, [&] { return ModuleReads(shape, folder, {}, 64 * KIB); },
        [&] { return PlainReads(shape, plain, {}, 64 * KIB); }));
  }
  DropFolder(folder);
  DropFile(plain);
}

}  // namespace

void FileLikeRows(const FileLikeBench& bench) {
  Shape big{"4 MiB pieces in 1 MiB records", Pieces(bench.scale.bigPieces, 4 * MIB, 0), 1 * MIB, true};
  Shape small{"64 KiB pieces", Pieces(bench.scale.smallPieces, 64 * KIB, 16), 0};
  ReadRows(bench, big, bench.root, "");
  ReadRows(bench, small, bench.root, "");
}

void FileLikeReadRowsAt(const FileLikeBench& bench, const fs::path& root, const std::string& where, unsigned pieces) {
  Shape big{"4 MiB pieces in 1 MiB records", Pieces(pieces, 4 * MIB, 0), 1 * MIB, true};
  ReadRows(bench, big, root, where);
}

}  // namespace orvane::bench
