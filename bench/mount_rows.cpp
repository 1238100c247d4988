/*
 * Compares reading a content through a FUSE mount with reading the same bytes from a plain file.
 * MountedStore builds a private store under the bench root, puts the plain file into it with the
 * command-line tool and owns the mount's process until its destructor. MountRows mounts once,
 * warms the plain file, then runs the wanted rows: a first-read row remounts before a module run,
 * a warm row reads the file once untimed beforehand. Sequential and Random do the timed reads on
 * either path. Builds without FUSE get an empty MountRows.
 */
#include "mount_rows.h"

#ifdef ORVANE_HAVE_FUSE
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "process.h"
#endif

namespace orvane::bench {

#ifdef ORVANE_HAVE_FUSE

namespace {

constexpr std::uint64_t MIB = 1 << 20;
constexpr std::size_t READ = 4096;

std::string ReadAllOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A store of one content, stored from a plain file beside it, and its mount.
struct MountedStore {
  fs::path root, tool, local, mnt;
  std::string id;
  pid_t daemon = -1;
  bool ok = false;

  // Early returns leave `ok` false, and MountRows then skips its rows; the destructor still
  // removes what was made so far.
  MountedStore(const fs::path& under, std::uint64_t length) : root(under / "mount-store") {
    std::error_code ec;
    for (const char* folder : {"host/appdata/conf", "host/h", "host/p", "mnt"})
      fs::create_directories(root / folder, ec);
    const fs::path here = fs::u8path(host::ExecutableFolder());
    tool = root / "host" / "orvane";
    fs::copy_file(here / "orvane", tool, fs::copy_options::overwrite_existing, ec);
    if (ec) return;
    fs::copy_file(here / ORVANE_MODULE_NAME, root / "host" / ORVANE_MODULE_NAME, fs::copy_options::overwrite_existing,
                  ec);
    if (ec) return;
    // The stream is a temporary, closed at the end of this statement, so the settings are written
    // out before Run starts the tool.
    std::ofstream(root / "host" / "appdata" / "conf" / "vorn.ini")
        << "[NET]\ncf=" << (root / "cf").u8string() << "\nread_time=0\nwrite_time=0\n";
    local = root / "local.bin";
    mnt = root / "mnt";
    if (!WriteHostFile(local, length)) return;
    std::string out;
    if (Run({"mkdesc", "--from", local.u8string(), "--piece-size", "4M", "--install"}, &out) != 0) return;
    // The id is the first output line without its line end; it also names the file under the mount
    // point, see Mounted.
    id = out.substr(0, out.find_first_of("\r\n"));
    ok = Run({"put", id, local.u8string()}, &out) == 0;
  }
  ~MountedStore() {
    // Unmounts first: mnt lies inside root, so remove_all would otherwise walk into the mounted
    // content.
    Unmount();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  int Run(const std::vector<std::string>& words, std::string* out) const {
    const fs::path file = root / "tool-out.txt";
    const int code = host::RunProgram(tool.u8string(), words, {file.u8string(), file.u8string()});
    *out = ReadAllOf(file);
    return code;
  }
  bool Mount() {
    std::string out;
    if (Run({"mount", mnt.u8string()}, &out) != 0) {
      std::fprintf(stderr, "mount rows: orvane mount failed: %s", out.c_str());
      return false;
    }
    // The tool reports its background process in its text: for "(process 4711)" the 9 characters
    // of the marker are skipped and atol stops after 4711.
    const std::size_t at = out.find("(process ");
    if (at != std::string::npos) daemon = static_cast<pid_t>(std::atol(out.c_str() + at + 9));
    return true;
  }
  // Unmounts and waits for the mount's process (this process's child: see MountRows).
  void Unmount() {
    // Keeps repeated calls harmless, and keeps kill below from getting 0 or -1, which address
    // whole groups of processes rather than one.
    if (daemon <= 0) return;
    std::string out;
    Run({"mount", "--unmount", mnt.u8string()}, &out);
    int status = 0;
    // Polls up to 500 times 10 ms, about 5 seconds. waitpid gives 0 while the process runs; its id
    // (now reaped) or -1 ends the loop.
    for (int i = 0; i < 500 && ::waitpid(daemon, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Signal 0 only tests whether the process still exists; one that outlasted the wait is killed
    // and reaped, so that no old mount process runs on beside the next one.
    if (::kill(daemon, 0) == 0) {
      ::kill(daemon, SIGKILL);
      ::waitpid(daemon, &status, 0);
    }
    daemon = -1;
  }
  bool Remount() {
    Unmount();
    return Mount();
  }
  fs::path Mounted() const { return mnt / id; }
};

// MB/s of `size` reads from the first byte to the end; negative when a read failed.
double Sequential(const fs::path& file, std::uint64_t length, std::size_t size = READ) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  ReadBuffer buffer(static_cast<std::uint32_t>(size));
  std::uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), size);
    if (n <= 0) {
      ::close(fd);
      // Short reads are fine, since the loop adds up until end of file, but a total other than
      // `length` makes the run fail. MB here is a million bytes.
      return n < 0 || total != length ? -1 : static_cast<double>(total) / 1e6 / Seconds(start);
    }
    total += static_cast<std::uint64_t>(n);
  }
}

// Microseconds per 4 KiB read at each of `offsets`; negative when a read failed.
double Random(const fs::path& file, const std::vector<off_t>& offsets) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  ReadBuffer buffer(READ);
  const auto start = std::chrono::steady_clock::now();
  for (off_t at : offsets)
    if (::pread(fd, buffer.data(), READ, at) != static_cast<ssize_t>(READ)) {
      ::close(fd);
      return -1;
    }
  const double micros = Seconds(start) * 1e6 / static_cast<double>(offsets.size());
  ::close(fd);
  return micros;
}

}  // namespace

void MountRows(const fs::path& root, const MountScale& scale, int runs,
               const std::function<bool(const std::string&, const std::string&)>& wanted) {
  const std::string size = std::to_string(scale.contentMiB) + " MiB";
  const std::string settings = "orvane mount, read-only, 4 MiB pieces, throttles 0";
  const std::string seqFirst = "mount: sequential 4 KiB reads of a " + size + " content, first read";
  const std::string seqWarm = "mount: sequential 4 KiB reads of a " + size + " content, warm";
  const std::string seqWarmLarge = "mount: sequential 64 KiB reads of a " + size + " content, warm";
  const std::string rndFirst = "mount: random 4 KiB reads of a " + size + " content, first read";
  const std::string rndWarm = "mount: random 4 KiB reads of a " + size + " content, warm";
  if (!wanted(seqFirst, settings) && !wanted(seqWarm, settings) && !wanted(seqWarmLarge, settings) &&
      !wanted(rndFirst, settings) && !wanted(rndWarm, settings))
    return;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "mount rows: skipped, no usable /dev/fuse\n");
    return;
  }
  // The mount's process outlives the command that starts it; as its new parent, this
  // process reaps it at each unmount.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::uint64_t length = std::uint64_t(scale.contentMiB) * MIB;
  MountedStore store(root, length);
  if (!store.ok || !store.Mount()) {
    std::fprintf(stderr, "mount rows: skipped, could not store and mount a content in %s\n",
                 store.root.u8string().c_str());
    return;
  }
  std::vector<off_t> offsets(scale.randomReads);
  std::mt19937_64 random(7);
  // Whole-block offsets below `length`, so that each pread can return a full 4096 bytes; 256 MiB
  // has 65536 such blocks. The fixed seed gives both sides the same list.
  for (off_t& at : offsets) at = static_cast<off_t>(random() % (length / READ) * READ);
  Sequential(store.local, length);  // the plain file into the system's cache

  // Remount runs inside the module's lambda but before Sequential starts its clock, so mounting
  // isn't in the figure.
  if (wanted(seqFirst, settings))
    PrintRow(Measure(
        NewRow(seqFirst, "MB/s", "the plain file, in the system's cache", settings), runs,
        [&] { return store.Remount() ? Sequential(store.Mounted(), length) : -1; },
        [&] { return Sequential(store.local, length); }));
  if (wanted(seqWarm, settings)) {
    Sequential(store.Mounted(), length);
    PrintRow(Measure(
        NewRow(seqWarm, "MB/s", "the plain file, warm", settings), runs,
        [&] { return Sequential(store.Mounted(), length); }, [&] { return Sequential(store.local, length); }));
  }
  if (wanted(seqWarmLarge, settings)) {
    // The same bytes in fewer calls: what the kernel's path for each call costs.
    Sequential(store.Mounted(), length);
    PrintRow(Measure(
        NewRow(seqWarmLarge, "MB/s", "the plain file, warm", settings), runs,
        [&] { return Sequential(store.Mounted(), length, 16 * READ); },
        [&] { return Sequential(store.local, length, 16 * READ); }));
  }
  // The final false marks a row where the lower figure is better, as it is for times.
  if (wanted(rndFirst, settings))
    PrintRow(Measure(
        NewRow(rndFirst, "us/read", "the plain file, in the system's cache", settings, false), runs,
        [&] { return store.Remount() ? Random(store.Mounted(), offsets) : -1; },
        [&] { return Random(store.local, offsets); }));
  if (wanted(rndWarm, settings)) {
    Random(store.Mounted(), offsets);
    PrintRow(Measure(
        NewRow(rndWarm, "us/read", "the plain file, warm", settings, false), runs,
        [&] { return Random(store.Mounted(), offsets); }, [&] { return Random(store.local, offsets); }));
  }
}

#else

// Lets callers call MountRows without a platform check of their own.
void MountRows(const std::filesystem::path&, const MountScale&, int,
               const std::function<bool(const std::string&, const std::string&)>&) {}

#endif

}  // namespace orvane::bench
