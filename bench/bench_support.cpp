/*
 * Sets up the surroundings a benchmark case runs in and turns its timings into table rows. An OS
 * wrapper reports an executable path below `root` and the settings file is written below `root`
 * too, so InstallBenchOs and UseSettings must be given the same one. Pieces made here feed both
 * the native piece paths and, through one layout function, the content descriptions in their
 * several forms. A row goes from NewRow through Measure to PrintRow. The process, the wrapper, the
 * id counter and the run-by-run switch are static state that outlives a single case.
 */
#include "bench_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "api/startup.h"
#include "base/strings.h"
#include "description/description_writer.h"
#include "os/os.h"
#include "process/test_process.h"

namespace orvane::bench {

namespace {

// The benchmark's process: a new one for each settings file, kept to the end.
test::ScopedProcess& BenchProcess() {
  // Allocated once and not deleted, so its destructor does not run during static teardown at exit.
  static test::ScopedProcess* process = new test::ScopedProcess();
  return *process;
}

// Reports an executable beside a settings file of the benchmark's own.
class BenchOs : public OsWrapper {
 public:
  BenchOs(OsLayer* target, std::u16string exe) : OsWrapper(target), exe_(std::move(exe)) {}
  std::uint32_t GetExecutablePath(std::u16string* path) override {
    *path = exe_;
    return 0;
  }
  // Counts how long the module's pauses really took.
  void Sleep(std::uint32_t ms) override {
    // The clock is read on both sides of the real sleep because a pause can last longer than `ms`:
    // the sum holds measured time, not requested time.
    const std::uint64_t before = target()->MicroCount();
    target()->Sleep(ms);
    slept += target()->MicroCount() - before;
  }
  std::uint64_t slept = 0;

 private:
  std::u16string exe_;
};

// Owns the wrapper, since InstallOs is handed a raw pointer only. Null until the first
// InstallBenchOs.
std::unique_ptr<BenchOs>& TheBenchOs() {
  static std::unique_ptr<BenchOs> os;
  return os;
}

}  // namespace

std::u16string ModulePath(const fs::path& path) {
  std::u16string text = path.u16string();
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return text;
}

void InstallBenchOs(const fs::path& root) {
  TheBenchOs() = std::make_unique<BenchOs>(&PlatformOs(), ModulePath(root / "bench.exe"));
  InstallOs(TheBenchOs().get());
}

// The wrapper object itself stays alive in TheBenchOs, so pauses counted so far can still be
// fetched with TakeSleptMicros afterwards.
void RemoveBenchOs() { InstallOs(nullptr); }

// Reading also resets the total, so no pause is reported twice. Gives 0 when no wrapper has been
// installed.
std::uint64_t TakeSleptMicros() {
  if (!TheBenchOs()) return 0;
  const std::uint64_t slept = TheBenchOs()->slept;
  TheBenchOs()->slept = 0;
  return slept;
}

// False when the settings file cannot be opened, otherwise whatever Renew reports. The file is
// closed before Renew, so the new process finds the settings complete on disk.
bool UseSettings(const fs::path& root, const std::string& extra) {
  fs::create_directories(root / "appdata" / "conf");
  std::FILE* file = std::fopen((root / "appdata" / "conf" / "vorn.ini").string().c_str(), "wb");
  if (!file) return false;
  // Throttles off unless `extra` sets them: the first line of a key is the one read.
  std::string text = "[NET]\r\ncf=" + Utf16ToUtf8(ModulePath(root / "cf")) + "\r\n";
  if (extra.find("read_time=") == std::string::npos) text += "read_time=0\r\n";
  if (extra.find("write_time=") == std::string::npos) text += "write_time=0\r\n";
  std::size_t at = 0;
  // Gives each line of `extra` a CRLF ending, with or without a final newline: "a=1\nb=2" and
  // "a=1\nb=2\n" both add the same two lines and no blank one.
  while (at < extra.size()) {
    std::size_t end = extra.find('\n', at);
    if (end == std::string::npos) end = extra.size();
    text += extra.substr(at, end - at) + "\r\n";
    at = end + 1;
  }
  std::fputs(text.c_str(), file);
  std::fclose(file);
  fs::create_directories(root / "cf" / "Kelmar" / "cf");
  return BenchProcess().Renew();
}

ContentId FreshId() {
  static std::uint32_t next = 0x5EED0000u;
  ContentId id{};
  std::uint32_t value = next++;
  // Repeats the counter's four bytes, low byte first, and adds the index to each. The first id
  // starts 00 01 EF 61 04 05 F3 65. Two ids differ as long as the 32-bit counter has not wrapped.
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>((value >> (8 * (i % 4))) + i);
  return id;
}

std::vector<Piece> Pieces(unsigned count, std::uint32_t size, unsigned folders) {
  std::vector<Piece> pieces;
  pieces.reserve(count);
  // The folder number is i * folders / count, rounded down: with 4096 pieces in 16 folders, pieces
  // 0 to 255 go to folder-0 and piece 256 starts folder-1. Both products are taken in 64 bits,
  // because piece 1024 of 4 MiB already starts at 4 GiB, past what 32 bits hold.
  for (unsigned i = 0; i < count; ++i) {
    // Consecutive pieces share a folder, as a description lists a folder's files together.
    std::string folder = folders ? "folder-" + std::to_string(std::uint64_t(i) * folders / count) : "";
    pieces.push_back({folder, std::to_string(i) + ".bin", std::uint64_t(i) * size, size});
  }
  return pieces;
}

fs::path PiecePath(const fs::path& root, const Piece& piece) {
  return piece.folder.empty() ? root / piece.name : root / piece.folder / piece.name;
}

namespace {

// The benchmark's pieces as the shared description writer takes them.
DescriptionLayout Layout(const fs::path& folder, const std::vector<Piece>& pieces, bool present,
                         std::uint32_t segment = 0) {
  DescriptionLayout layout;
  layout.h = Utf16ToUtf8(ModulePath(folder));
  layout.pieces.reserve(pieces.size());
  for (const Piece& piece : pieces) {
    layout.pieces.push_back({piece.name, piece.start, piece.size, piece.folder, 0x5f5e1000, 0x20});
    // Without a segment one step covers the whole piece, which gives one record. With neither
    // `present` nor a segment the layout gets no records at all.
    const std::uint32_t step = segment ? segment : piece.size;
    if (present || segment) {
      for (std::uint32_t at = 0; at < piece.size; at += step) {
        // The last record of a piece is cut to what remains: 10 bytes in segments of 4 give
        // records of 4, 4 and 2. The third value is the number of bytes present, either the full
        // record or 0.
        const std::uint32_t size = std::min(step, piece.size - at);
        layout.records.push_back({piece.start + at, size, present ? size : 0});
      }
    }
  }
  return layout;
}

}  // namespace

std::string DescriptionText(const fs::path& folder, const std::vector<Piece>& pieces) {
  return DescriptionXml(Layout(folder, pieces, false));
}

std::string DescriptionBytes(const fs::path& folder, const std::vector<Piece>& pieces, bool present) {
  const DescriptionLayout layout = Layout(folder, pieces, present);
  std::string bytes, problem;
  // A writer failure shows up on stderr only, not in the return value; the two image functions
  // below do the same.
  if (!WriteDescriptionFile(layout, DescriptionXml(layout), nullptr, &bytes, &problem))
    std::fprintf(stderr, "description: %s\n", problem.c_str());
  return bytes;
}

std::vector<std::uint8_t> DescriptionImage(const fs::path& folder, const std::vector<Piece>& pieces, bool present,
                                           std::uint32_t segment) {
  const DescriptionLayout layout = Layout(folder, pieces, present, segment);
  std::vector<std::uint8_t> image;
  std::string problem;
  if (!WriteDescriptionImage(layout, DescriptionXml(layout), &image, &problem))
    std::fprintf(stderr, "description: %s\n", problem.c_str());
  return image;
}

std::vector<std::uint8_t> DescriptionImageInP(const fs::path& hFolder, const fs::path& pFolder,
                                              const std::vector<Piece>& pieces, bool present) {
  DescriptionLayout layout = Layout(hFolder, pieces, present);
  // Only `p` is added to the usual layout. `h` still names the other folder, while the records are
  // built as for any other image.
  layout.p = Utf16ToUtf8(ModulePath(pFolder));
  std::vector<std::uint8_t> image;
  std::string problem;
  if (!WriteDescriptionImage(layout, DescriptionXml(layout), &image, &problem))
    std::fprintf(stderr, "description: %s\n", problem.c_str());
  return image;
}

bool WriteHostFile(const fs::path& path, std::uint64_t length) {
  constexpr std::size_t MIB = 1024 * 1024;
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(MIB);
  // Whole blocks are written, so a length of 1.5 MiB would produce 2 MiB; callers pass full MiB.
  for (std::uint64_t at = 0; at < length; at += MIB) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      // The value depends on the file offset alone, so a reader can recompute any 8 bytes without
      // keeping a copy of the file.
      std::uint64_t x = (at + i) * 0x9E3779B97F4A7C15ull;
      x ^= x >> 29;
      std::memcpy(&block[i], &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return out.good();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::uint64_t ResidentBytes() {
#ifdef _WIN32
  return 0;  // not reported on Windows
#else
  std::FILE* file = std::fopen("/proc/self/statm", "re");
  if (!file) return 0;
  unsigned long long size = 0, resident = 0;
  // The second field of statm is the resident size in pages, hence the multiplication by the page
  // size. A file that cannot be opened or parsed gives 0.
  int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
#endif
}

bool g_showEachRun = false;

void ShowEachRun(bool show) { g_showEachRun = show; }

Row Measure(Row row, int runs, const std::function<double()>& module, const std::function<double()>& baseline) {
  auto better = [&row](double a, double b) { return row.higherIsBetter ? std::max(a, b) : std::min(a, b); };
  // The first figure is taken as it is, because the row's initial 0 would win every minimum when
  // lower is better. Runs of 12, 9 and 11 ms then keep 9.
  bool haveModule = false, haveBaseline = false;
  for (int run = 0; run < runs; ++run) {
    double m = module();
    if (m < 0) {
      row.failed = true;
      return row;
    }
    if (g_showEachRun) std::fprintf(stderr, "%s: run %d module %.4g %s\n", row.name.c_str(), run, m, row.unit.c_str());
    row.module = haveModule ? better(row.module, m) : m;
    haveModule = true;
    // An empty baseline function leaves row.baseline at 0, which PrintRow takes as "no baseline"
    // and prints as empty cells.
    if (!baseline) continue;
    double b = baseline();
    if (b < 0) {
      row.failed = true;
      return row;
    }
    if (g_showEachRun)
      std::fprintf(stderr, "%s: run %d baseline %.4g %s\n", row.name.c_str(), run, b, row.unit.c_str());
    row.baseline = haveBaseline ? better(row.baseline, b) : b;
    haveBaseline = true;
  }
  return row;
}

void PrintHeader() { std::printf("| case | module | baseline | ratio | settings |\n|---|---|---|---|---|\n"); }

void PrintRow(const Row& row) {
  // A failed row keeps all five columns so the table stays well formed, and shows no figures even
  // if earlier runs succeeded.
  if (row.failed) {
    std::printf("| %s | failed | | | %s |\n", row.name.c_str(), row.settings.c_str());
    std::fflush(stdout);
    return;
  }
  char module[64], baseline[96] = "", ratio[32] = "";
  std::snprintf(module, sizeof module, "%.4g %s", row.module, row.unit.c_str());
  if (row.baseline > 0) {
    std::snprintf(baseline, sizeof baseline, "%.4g %s (%s)", row.baseline, row.unit.c_str(), row.baselineName.c_str());
    // Above 1 the module is the faster, whatever the unit.
    double r = row.higherIsBetter ? row.module / row.baseline : row.baseline / row.module;
    // With MiB/s, 300 against 200 gives 1.50; with ms the division is turned round, so 5 against
    // 10 gives 2.00.
    std::snprintf(ratio, sizeof ratio, "%.2f", r);
  }
  std::printf("| %s | %s | %s | %s | %s |\n", row.name.c_str(), module, baseline, ratio, row.settings.c_str());
  // Flushed per row, so finished results are visible while the next case is still running.
  std::fflush(stdout);
}

Row NewRow(const std::string& name, const std::string& unit, const std::string& baselineName,
           const std::string& settings, bool higherIsBetter) {
  Row row;
  row.name = name;
  row.unit = unit;
  row.higherIsBetter = higherIsBetter;
  row.baselineName = baselineName;
  row.settings = settings;
  return row;
}

}  // namespace orvane::bench
