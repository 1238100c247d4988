// What every benchmark case shares: the settings file and the executable path the
// module sees, content descriptions, clocks, memory figures and the printed table.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "description/content_id.h"

namespace orvane::bench {

namespace fs = std::filesystem;

// The module's path form of a native path ('\' between levels).
std::u16string ModulePath(const fs::path& path);

// Puts the benchmark's own executable path in front of the platform's OS layer, so the
// module reads `<root>/appdata/conf/vorn.ini`.
void InstallBenchOs(const fs::path& root);
void RemoveBenchOs();
// Microseconds the module slept since the last call (its throttle pauses).
std::uint64_t TakeSleptMicros();

// Writes the settings file (throttles off plus `extra`, "key=value" lines) and has the
// next open read it.
bool UseSettings(const fs::path& root, const std::string& extra);

// A read buffer that starts on a page. The kernel's copy into it runs about a tenth
// slower for 64 KiB reads when the buffer only starts on 16 bytes, and where a heap
// block lands differs from one build to the next: both sides read into the same kind of
// buffer, so the row compares the reads and not the buffers.
class ReadBuffer {
 public:
  explicit ReadBuffer(std::uint32_t size) : bytes_(size + PAGE) {
    const std::size_t skew = reinterpret_cast<std::uintptr_t>(bytes_.data()) % PAGE;
    start_ = bytes_.data() + (skew == 0 ? 0 : PAGE - skew);
  }
  std::uint8_t* data() { return start_; }

 private:
  static constexpr std::size_t PAGE = 4096;
  std::vector<std::uint8_t> bytes_;
  std::uint8_t* start_;
};

// A content id not used before in this process.
ContentId FreshId();

struct Piece {
  std::string folder;  // relative, '\' between levels; empty at the top
  std::string name;
  std::uint64_t start;
  std::uint32_t size;
};

// `count` pieces of `size` bytes, back to back, in `folders` folders of consecutive
// pieces ("folder-<k>"; none when 0).
std::vector<Piece> Pieces(unsigned count, std::uint32_t size, unsigned folders);

// The native path of a piece below `root`.
fs::path PiecePath(const fs::path& root, const Piece& piece);

// Through the shared description writer: header, one index record per piece (each
// wholly present when `present`), XML text.
std::string DescriptionBytes(const fs::path& folder, const std::vector<Piece>& pieces, bool present);
// The same as a host's in-memory image (text length 0 in the header, NUL after the text).
// A `segment` other than 0 cuts every piece into index records of that many bytes.
std::vector<std::uint8_t> DescriptionImage(const fs::path& folder, const std::vector<Piece>& pieces, bool present,
                                           std::uint32_t segment = 0);
// An image whose pieces lie in `pFolder` while the h folder, where reads of present
// bytes look first, is `hFolder` (which holds none of them).
std::vector<std::uint8_t> DescriptionImageInP(const fs::path& hFolder, const fs::path& pFolder,
                                              const std::vector<Piece>& pieces, bool present);
// The XML text alone, as DescriptionBytes holds it.
std::string DescriptionText(const fs::path& folder, const std::vector<Piece>& pieces);

double Seconds(std::chrono::steady_clock::time_point since);

// A host's own file of `length` bytes (a whole number of MiB), each 8 bytes a hash of
// their offset, as the tool's rows store and read back: false when it could not be written.
bool WriteHostFile(const fs::path& path, std::uint64_t length);

// Resident set size of the process in bytes.
std::uint64_t ResidentBytes();

// One printed row: a figure of the module and one of its baseline, in the same unit.
struct Row {
  std::string name;
  std::string unit;  // e.g. "MiB/s", "pieces/s", "ms", "us/pair"
  bool higherIsBetter = true;
  double module = 0;
  double baseline = 0;  // 0 when the row has none
  std::string baselineName;
  std::string settings;
  bool failed = false;
};

// A row before it is measured: what it is, its unit, its baseline and settings.
Row NewRow(const std::string& name, const std::string& unit, const std::string& baselineName,
           const std::string& settings, bool higherIsBetter = true);

// Has Measure print every run's figures to stderr, not only the better of each.
void ShowEachRun(bool show);

// Runs module and baseline `runs` times, alternating, and keeps the better of each.
// A run returns its figure, or a negative value when it failed.
Row Measure(Row row, int runs, const std::function<double()>& module, const std::function<double()>& baseline);

void PrintHeader();
void PrintRow(const Row& row);

}  // namespace orvane::bench
