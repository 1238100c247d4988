// Write and read throughput through the module, side by side with a baseline that
// writes and reads the same piece files directly through the OS layer.
//   throughput_bench [pieces] [piece-KiB] [chunk-KiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/api.h"
#include "api/startup.h"
#include "description/content_id.h"
#include "os/os.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Stores the value low byte first, so Put(image, 30, 64, 2) writes 0x40 then 0x00. It does not
// grow the vector: at + bytes must already lie within it.
void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Turns the native path into UTF-16 with backslashes, the separator used in paths handed to the OS
// layer here.
std::u16string ModulePath(const fs::path& path) {
  std::u16string text = path.u16string();
  for (auto& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// Header, one index record per piece (nothing present), XML, NUL.
std::vector<std::uint8_t> Image(const std::string& folder, unsigned pieces, std::uint32_t pieceSize) {
  std::string xml = "<c><d h=\"" + folder + "\" n=\"bench\">";
  for (unsigned i = 0; i < pieces; ++i) {
    char piece[128];
    // Offset and size go out in hexadecimal: with 1 MiB pieces, piece 2 reads o="200000"
    // s="100000".
    std::snprintf(piece, sizeof piece, "<f n=\"%u.bin\" o=\"%llx\" s=\"%x\"/>", i,
                  static_cast<unsigned long long>(std::uint64_t(i) * pieceSize), pieceSize);
    xml += piece;
  }
  xml += "</d></c>";
  // The zero fill matters: header and record fields not set below stay 0, and the extra last byte
  // ends the text. With 64 pieces the text starts at 32 * 65 = 2080.
  std::vector<std::uint8_t> image(32 * (pieces + 1) + xml.size() + 1, 0);
  Put(image, 0, std::uint64_t(pieces) * pieceSize, 8);
  Put(image, 30, pieces, 2);
  for (unsigned i = 0; i < pieces; ++i) {
    // Widened before multiplying, so a piece that starts past 4 GiB keeps its full offset.
    Put(image, 32 * (i + 1), std::uint64_t(i) * pieceSize, 8);
    Put(image, 32 * (i + 1) + 8, pieceSize, 4);
  }
  std::memcpy(image.data() + 32 * (pieces + 1), xml.data(), xml.size());
  return image;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the elapsed seconds, or -1 when a call fails. Open, flush and close are inside the timed
// span. Each call passes a full chunk, so the size of data must be a multiple of chunk, which main
// ensures.
double ModuleWrite(const ContentId& id, std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& data,
                   std::uint32_t chunk) {
  auto start = std::chrono::steady_clock::now();
  std::uint32_t h = ApiOpen(&id, 0xC0000000u, image.data());
  if (h == 0xFFFFFFFFu) return -1;
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    std::uint32_t done = 0;
    if (ApiWrite(h, data.data() + at, chunk, &done) != 0) return -1;
  }
  // Flushing before the close lets a failure of buffered data turn the run into -1 instead of a
  // timing.
  if (ApiFlush(h) != 0) return -1;
  ApiClose(h);
  return Seconds(start);
}

double ModuleRead(const ContentId& id, std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& into,
                  std::uint32_t chunk) {
  auto start = std::chrono::steady_clock::now();
  std::uint32_t h = ApiOpen(&id, 0x80000000u, image.data());
  if (h == 0xFFFFFFFFu) return -1;
  for (std::size_t at = 0; at < into.size(); at += chunk) {
    std::uint32_t done = 0;
    // A short read counts as failure, because the rate is worked out from the full size.
    if (ApiRead(h, into.data() + at, chunk, &done) != 0 || done != chunk) return -1;
  }
  ApiClose(h);
  return Seconds(start);
}

// Writes the same bytes in the same chunk sizes as ModuleWrite, one file after another, with
// creating the folder inside the timed span.
double DirectWrite(const fs::path& folder, unsigned pieces, std::uint32_t pieceSize,
                   const std::vector<std::uint8_t>& data, std::uint32_t chunk) {
  auto start = std::chrono::steady_clock::now();
  fs::create_directories(folder);
  for (unsigned i = 0; i < pieces; ++i) {
    OsHandle file;
    if (Os().OpenFile(ModulePath(folder / (std::to_string(i) + ".bin")), 0xC0000000u, 7, fileopen::CREATE_ALWAYS,
                      0x80, &file) != 0)
      return -1;
    for (std::uint32_t at = 0; at < pieceSize; at += chunk) {
      std::uint32_t done = 0;
      Os().Write(file, data.data() + std::size_t(i) * pieceSize + at, chunk, &done);
    }
    Os().CloseHandle(file);
  }
  return Seconds(start);
}

// Opens existing files only, so DirectWrite must have filled this folder first.
double DirectRead(const fs::path& folder, unsigned pieces, std::uint32_t pieceSize, std::vector<std::uint8_t>& into,
                  std::uint32_t chunk) {
  auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < pieces; ++i) {
    OsHandle file;
    if (Os().OpenFile(ModulePath(folder / (std::to_string(i) + ".bin")), 0x80000000u, 7, fileopen::OPEN_EXISTING, 0,
                      &file) != 0)
      return -1;
    for (std::uint32_t at = 0; at < pieceSize; at += chunk) {
      std::uint32_t done = 0;
      Os().Read(file, into.data() + std::size_t(i) * pieceSize + at, chunk, &done);
    }
    Os().CloseHandle(file);
  }
  return Seconds(start);
}

// A negative time marks a failed run. Otherwise 64 MiB in 0.5 s prints as 128.0 MiB/s.
void Row(const std::string& what, double seconds, double mib) {
  if (seconds < 0) std::printf("%-52s failed\n", what.c_str());
  else std::printf("%-52s %8.3f s %9.1f MiB/s\n", what.c_str(), seconds, mib / seconds);
}

// Reports an executable beside a settings file of the benchmark's own.
class BenchOs : public OsWrapper {
 public:
  BenchOs(OsLayer* target, std::u16string exe) : OsWrapper(target), exe_(std::move(exe)) {}
  // The settings file is looked up beside the executable, so this path leads to the one
  // WriteSettings puts under root. No bench.exe is ever created there.
  std::uint32_t GetExecutablePath(std::u16string* path) override {
    *path = exe_;
    return 0;
  }

 private:
  std::u16string exe_;
};

void WriteSettings(const fs::path& root, const std::string& net) {
  fs::create_directories(root / "appdata" / "conf");
  // Mode wb empties the file, so nothing from the previous configuration survives, and keeps the
  // line ends exactly as given.
  std::FILE* file = std::fopen((root / "appdata" / "conf" / "vorn.ini").string().c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "[NET]\r\n%s", net.c_str());
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned pieces = argc > 1 ? std::atoi(argv[1]) : 64;
  std::uint32_t pieceSize = (argc > 2 ? std::atoi(argv[2]) : 1024) * 1024u;
  std::uint32_t chunk = (argc > 3 ? std::atoi(argv[3]) : 64) * 1024u;
  // The zero test on chunk comes before the remainder, which would otherwise divide by zero. Text
  // that is no number becomes 0 and is refused here too. Pieces of 1024 KiB take 64 KiB chunks (16
  // calls each) but not 100 KiB ones.
  if (pieces == 0 || pieceSize == 0 || chunk == 0 || pieceSize % chunk != 0) {
    std::fprintf(stderr, "usage: throughput_bench [pieces] [piece-KiB] [chunk-KiB dividing piece-KiB]\n");
    return 2;
  }
  fs::path root = fs::temp_directory_path() / ("orvane-bench-" + std::to_string(Os().UnixTime()));
  fs::create_directories(root);
  std::vector<std::uint8_t> data(std::size_t(pieces) * pieceSize);
  // The product alone repeats every 256 bytes; the shifted term adds one per 4 KiB, so two
  // different 4 KiB blocks within the same MiB never match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  std::vector<std::uint8_t> back(data.size());
  const double mib = data.size() / 1048576.0;
  std::printf("%u pieces of %u KiB, %u KiB per call, %.0f MiB in all\n", pieces, pieceSize / 1024, chunk / 1024, mib);

  BenchOs benchOs(&PlatformOs(), ModulePath(root / "bench.exe"));
  InstallOs(&benchOs);
  struct Config {
    const char* name;
    const char* settings;
  } configs[] = {
      {"defaults", ""},
      {"no throttles", "read_time=0\r\nwrite_time=0\r\n"},
      {"no throttles, buffered, no write-through", "read_time=0\r\nwrite_time=0\r\nwriteflags=0\r\n"},
  };
  bool same = true;
  std::uint8_t tag = 0xB0;
  for (const Config& config : configs) {
    // Settings are written before the start-up state is reset, so that the next open can start
    // with them.
    WriteSettings(root, config.settings);
    TestResetStartUp();
    ContentId id{};
    // Each configuration gets its own id and folder, so no run meets the content of an earlier
    // one. The tag is raised here, so id bytes 0xB0 (176) go with folder module-177.
    std::memset(id.bytes, tag++, sizeof id.bytes);
    std::string folder = (root / ("module-" + std::to_string(tag))).string();
    fs::create_directories(folder);
    auto image = Image(folder, pieces, pieceSize);
    // Cleared so that bytes left by the previous configuration cannot pass for a successful read.
    std::fill(back.begin(), back.end(), 0);
    Row(std::string("module write+flush, ") + config.name, ModuleWrite(id, image, data, chunk), mib);
    Row(std::string("module read, ") + config.name, ModuleRead(id, image, back, chunk), mib);
    same = same && back == data;
  }
  // The baseline reuses back, which is fine because the last comparison is already done.
  Row("baseline: direct write", DirectWrite(root / "direct", pieces, pieceSize, data, chunk), mib);
  Row("baseline: direct read", DirectRead(root / "direct", pieces, pieceSize, back, chunk), mib);
  // Uninstalled while benchOs is still alive, since InstallOs was given its address.
  InstallOs(nullptr);
  std::printf("module read back %s\n", same ? "identical bytes" : "DIFFERENT bytes");
  std::error_code ec;
  // With an error code argument a failed removal does not throw, so the exit code depends on the
  // comparison alone.
  fs::remove_all(root, ec);
  return same ? 0 : 1;
}
