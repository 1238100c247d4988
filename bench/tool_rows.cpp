/*
 * Times hashing in memory, then the command line tool's put and verify, each run as a process of
 * its own. The hashing row needs no files. The other rows share one Store, a folder with its own
 * copy of the tool, which is built only if such a row is wanted and removed when ToolRows returns.
 * Settings must be written before the tool is run, and Describe must succeed before put or verify
 * can use the description. Timed turns an unexpected exit code into a negative time, which `rate`
 * passes on as a failed figure.
 */
#include "tool_rows.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "bench_support.h"
#include "piece_hashing.h"
#include "process.h"

namespace orvane::bench {

namespace {

constexpr std::uint64_t MIB = 1 << 20;

#ifdef _WIN32
constexpr char TOOL[] = "orvane.exe";
#else
constexpr char TOOL[] = "orvane";
#endif

// The tool and the module copied into a host folder of their own, with a settings file
// that turns the throttles off, as a person's store would hold them.
struct Store {
  fs::path root, tool, desc, local;
  bool ok = false;

  Store(const fs::path& under, std::uint64_t length) : root(under / "tool-store") {
    std::error_code ec;
    // An error here is not tested on its own: without the folder the copy below fails and sets
    // `ec` again.
    fs::create_directories(root / "host" / "appdata" / "conf", ec);
    const fs::path here = fs::u8path(host::ExecutableFolder());
    tool = root / "host" / TOOL;
    fs::copy_file(here / TOOL, tool, fs::copy_options::overwrite_existing, ec);
    if (ec) return;
    fs::copy_file(here / ORVANE_MODULE_NAME, root / "host" / ORVANE_MODULE_NAME, fs::copy_options::overwrite_existing,
                  ec);
    if (ec) return;
    desc = root / "c.desc";
    local = root / "local.bin";
    ok = WriteHostFile(local, length);
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Throttles off, and `extra` ("key=value" lines).
  void Settings(const std::string& extra) const {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool starts. Opening it truncates, so lines from an earlier call are gone.
    // `extra` lands under [NET], the last section opened.
    std::ofstream(root / "host" / "appdata" / "conf" / "vorn.ini")
        << "[NET]\ncf=" << (root / "cf").u8string() << "\nread_time=0\nwrite_time=0\n"
        << extra;
  }
  int Run(std::vector<std::string> words) const {
    const std::string quiet = (root / "tool-out.txt").u8string();
    return host::RunProgram(tool.u8string(), words, {quiet, quiet});
  }
  // Put runs call this repeatedly with the same output path, so the command has to accept a
  // description that already exists.
  bool Describe() const {
    return Run({"mkdesc", "--from", local.u8string(), "--piece-size", "4M", "-o", desc.u8string(), "--force", "--h",
                (root / "h").u8string(), "--p", (root / "p").u8string()}) == 0;
  }
};

// Seconds of one run of the tool, or a negative value when it failed.
double Timed(const Store& store, const std::vector<std::string>& words, int wantedCode = 0) {
  // The time covers the whole process, its start and exit included.
  const auto start = std::chrono::steady_clock::now();
  const int code = store.Run(words);
  return code == wantedCode ? Seconds(start) : -1;
}

}  // namespace

void ToolRows(const fs::path& root, const ToolScale& scale, int runs,
              const std::function<bool(const std::string&, const std::string&)>& wanted) {
  const std::string size = std::to_string(scale.contentMiB) + " MiB";
  const std::string buffered = "the tool, 4 MiB pieces, writeflags=0, throttles 0";
  const std::string defaults = "the tool, 4 MiB pieces, defaults, throttles 0";
  const std::string hash = "XXH3-128 over " + std::to_string(scale.hashMiB) + " MiB in memory";
  const std::string verify = "verify of a " + size + " content from the page cache, with its checksums";
  const std::string put = "put of a " + size + " file, taking checksums";

  if (wanted(hash, "in memory, 1 MiB calls")) {
    std::vector<unsigned char> bytes(scale.hashMiB * MIB);
    // i * 131 alone repeats every 256 bytes; i >> 12 shifts the values by one each 4096 bytes, so
    // byte 0 is 0 and byte 4096 is 1. Filling also touches all the memory before anything is
    // timed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    std::uint64_t sink = 0;
    auto gigabytes = [&](double seconds) { return static_cast<double>(bytes.size()) / 1e9 / seconds; };
    Row row = NewRow(hash, "GB/s", "XXH64, the older 64-bit hash", "in memory, 1 MiB calls");
    PrintRow(Measure(
        row, runs,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          orvane_tool::PieceHasher hasher;
          // The buffer is a whole number of MiB, so the last call ends exactly at its end.
          for (std::size_t at = 0; at < bytes.size(); at += MIB) hasher.Update(bytes.data() + at, MIB);
          sink += hasher.Digest().low;
          return gigabytes(Seconds(start));
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          // One call per MiB, each seeded by the last: the same calls as the other side
          // without a streaming state (whose inlined copy the cross compiler misjudges).
          for (std::size_t at = 0; at < bytes.size(); at += MIB) sink = XXH64(bytes.data() + at, MIB, sink);
          return gigabytes(Seconds(start));
        }));
    // Gives `sink` a visible use, so the compiler cannot drop the hashing loops as having no
    // effect.
    if (sink == 42) std::printf(" ");
  }

  const bool wantVerify = wanted(verify, buffered), wantPut = wanted(put, buffered),
             wantPutDefaults = wanted(put, defaults);
  if (!wantVerify && !wantPut && !wantPutDefaults) return;
  const std::uint64_t length = std::uint64_t(scale.contentMiB) * MIB;
  Store store(root, length);
  if (!store.ok) {
    std::fprintf(stderr, "tool rows: could not set up a store in %s\n", store.root.u8string().c_str());
    return;
  }
  const std::string desc = store.desc.u8string(), local = store.local.u8string();
  // In units of 1e9 bytes: 1024 MiB in 2 seconds is about 0.537 GB/s.
  auto rate = [&](double seconds) { return seconds > 0 ? static_cast<double>(length) / 1e9 / seconds : -1; };

  // Each run stores anew over the piece files of the run before.
  auto putRow = [&](const std::string& settings, const std::string& extra) {
    store.Settings(extra);
    Row row = NewRow(put, "GB/s", "put --no-sums", settings);
    auto side = [&](bool sums) {
      // Describing comes before Timed, so only the put itself is in the figure.
      if (!store.Describe()) return -1.0;
      std::vector<std::string> words = {"put", "--desc", desc, local};
      if (!sums) words.push_back("--no-sums");
      return rate(Timed(store, words));
    };
    PrintRow(Measure(
        row, runs, [&] { return side(true); }, [&] { return side(false); }));
  };
  if (wantPut) putRow(buffered, "writeflags=0\n");
  if (wantPutDefaults) putRow(defaults, "");
  // The defaults row leaves a file without this line, and if no put row ran there is no settings
  // file yet.
  store.Settings("writeflags=0\n");

  if (wantVerify) {
    // Stored once, with checksums; the second side is the same content without them.
    const std::string sums = desc + ".sums", kept = sums + ".kept";
    if (!store.Describe() || store.Run({"put", "--desc", desc, local}) != 0) {
      std::fprintf(stderr, "tool rows: put failed\n");
      return;
    }
    Timed(store, {"verify", "--desc", desc});  // into the page cache
    Row row = NewRow(verify, "GB/s", "the same verify without checksums", buffered);
    std::error_code ec;
    PrintRow(Measure(
        row, runs,
        [&] {
          return rate(Timed(store, {"verify", "--desc", desc}));
        },
        [&] {
          // Moves the checksums away for one verify and back again whether or not it succeeded,
          // since the first side needs them in its next run. Both renames are outside the timed
          // call.
          fs::rename(fs::u8path(sums), fs::u8path(kept), ec);
          const double seconds = Timed(store, {"verify", "--desc", desc});
          fs::rename(fs::u8path(kept), fs::u8path(sums), ec);
          return rate(seconds);
        }));
  }
}

}  // namespace orvane::bench
