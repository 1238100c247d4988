// orvane demo: makes a store in a fresh folder, describes a sample content, writes it
// through the module, reads it back, verifies it and reports what happened where.
//
// The module reads its settings beside the host executable, so the demo copies this
// tool and the module into the store and runs the copy there: the store's own
// settings file is then the one in force.
#include <CLI.hpp>

#include <memory>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "description/description_writer.h"
#include "layout_plan.h"
#include "local_files.h"
#include "module_session.h"
#include "process.h"
#include "shell_lines.h"
#include "sizes.h"
#include "tool_settings.h"

namespace fs = std::filesystem;

namespace orvane_tool {

namespace {

// Two roles share one subcommand, chosen by inStore. MakeStoreAndRun builds the folders, the
// settings, the copied programs and a description, then starts the copied tool with --in-store and
// the content id; RunInStore, in that second process, writes, reads back and gives the verdict.
// They share no memory, so what the second needs must be on disk, in the environment or on its
// command line before it starts. Fill ties the write and read passes together: it makes the
// expected bytes again from the offset, so no copy of the content is kept.
struct DemoOptions {
  std::string folder;
  std::string size = "64M";
  // The last size repeats until the length is covered. With the default 64M, 32 pieces of 64K make
  // 2M, 14 of 1M bring it to 16M, and the remaining 48M take 3 pieces of 16M: 49 pieces.
  std::string pieces = "64K*32,1M*14,16M";
  std::string id;        // set for the run inside the store
  bool inStore = false;  // this process is the copy inside the store
};

// Size of both buffers and of a full read or write. It must stay a multiple of 8, because Fill
// begins a new word at the start of a block, and must fit the 32-bit counts of WriteFile and
// ReadFile.
constexpr std::uint32_t BLOCK = 1 << 20;

#ifdef _WIN32
constexpr char TOOL_NAME[] = "orvane.exe";
#else
constexpr char TOOL_NAME[] = "orvane";
#endif

// The sample content: every 8-byte word is a mix of its offset, so a misplaced block shows.
void Fill(std::vector<unsigned char>& block, std::uint64_t offset, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 8) {
    // Each step from offset to z can be undone in 64 bits (a multiplication by an odd number, or
    // an xor with a right shift), so two different offsets cannot give the same word. Offset 0
    // gives a word of zeros.
    std::uint64_t z = (offset + i) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z ^= z >> 31;
    // A count that is no multiple of 8 ends in a partial word: with 13, the second round has i = 8
    // and copies 5 bytes, which keeps the write inside the block.
    std::memcpy(&block[i], &z, std::min<std::size_t>(8, count - i));
  }
}

// The steady clock does not follow changes to the system time, so a measured span cannot come out
// negative.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This is a printf format with one argument, the path for cf, so a literal percent sign added to
// the text must be doubled.
const char SETTINGS_TEXT[] =
    "; Written by orvane demo. The module reads this file once per process: appdata\\conf\\vorn.ini\n"
    "; beside the host executable, or conf\\vorn.ini in the folder that the environment variable\n"
    "; ORVANE_APPDATA names; section NET. Keys left out take their defaults.\n"
    "[NET]\n"
    "; Descriptions are found under <cf>\\Kelmar\\cf\\<id>.\n"
    "cf=%s\n"
    "; No pause after read and write steps. The default, 100, pauses as long as each step took,\n"
    "; which halves throughput.\n"
    "read_time=0\n"
    "write_time=0\n";

int MakeStoreAndRun(const DemoOptions& o) {
  std::string problem;
  std::uint64_t length = 0;
  if (!ParseSize(o.size, &length) || length == 0 || length > (std::uint64_t(4) << 30))
    return FailUsage("--size \"" + o.size + "\" must be a size from 1 byte to 4G");
  std::string folder = o.folder;
  if (folder.empty()) {
    std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, "orvane-demo-%08x", static_cast<unsigned>(random()));
    folder = (fs::temp_directory_path() / name).u8string();
  }
  folder = AbsolutePath(folder);
  std::error_code ec;
  if (fs::exists(fs::u8path(folder), ec) && !fs::is_empty(fs::u8path(folder), ec))
    return Fail(folder + " is not empty; the demo needs a fresh folder");
  const std::string h = JoinPath(folder, "h"), p = JoinPath(folder, "p"), cf = JoinPath(folder, "descriptions");
  const std::string conf = JoinPath(JoinPath(folder, "appdata"), "conf");
  for (const std::string& f : {h, p, cf, conf})
    if (!MakeFolders(f, &problem)) return Fail(problem);
  char settings[4096];
  std::snprintf(settings, sizeof settings, SETTINGS_TEXT, orvane::Utf16ToUtf8(ModulePath(cf)).c_str());
  if (!WriteWholeFile(JoinPath(conf, "vorn.ini"), settings, &problem)) return Fail(problem);

  // The tool and the module side by side in the store, as a host and its module.
  const std::string self = host::ExecutablePath();
  const std::string here = host::ExecutableFolder();
  std::string module = here + ORVANE_MODULE_NAME;
  if (!fs::exists(fs::u8path(module), ec)) module = here + "../lib/" + ORVANE_MODULE_NAME;
  const std::string tool = JoinPath(folder, TOOL_NAME);
  fs::copy_file(fs::u8path(self), fs::u8path(tool), fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::copy_file(fs::u8path(module), fs::u8path(JoinPath(folder, ORVANE_MODULE_NAME)),
                  fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail("cannot copy the tool and the module into " + folder + ": " + ec.message());

  LayoutPlan plan;
  plan.length = length;
  if (!ParseSizeList(o.pieces, &plan.pieceSizes))
    return FailUsage("--pieces \"" + o.pieces + "\" is not a list of sizes");
  plan.perFolder = 8;
  plan.levels = 2;
  plan.h = orvane::Utf16ToUtf8(ModulePath(h));
  plan.p = orvane::Utf16ToUtf8(ModulePath(p));
  plan.time = 0x5F000000;
  orvane::DescriptionLayout layout;
  if (!MakeLayout(plan, &layout, &problem)) return Fail(problem);
  std::string bytes;
  if (!orvane::WriteDescriptionFile(layout, orvane::DescriptionXml(layout), nullptr, &bytes, &problem))
    return Fail(problem);
  orvane::ContentId id{};
  std::random_device random;
  for (auto& b : id.bytes) b = static_cast<std::uint8_t>(random());
  const std::string descriptions = JoinPath(JoinPath(cf, "Kelmar"), "cf");
  if (!MakeFolders(descriptions, &problem)) return Fail(problem);
  if (!WriteWholeFile(JoinPath(descriptions, IdText(id)), bytes, &problem)) return Fail(problem);

  std::printf("store        %s\n", folder.c_str());
  std::printf("settings     %s\n", JoinPath(conf, "vorn.ini").c_str());
  std::printf("             cf=%s, read_time=0 and write_time=0 (no throttle pauses)\n", cf.c_str());
  std::printf("host         %s with %s beside it\n", tool.c_str(), ORVANE_MODULE_NAME);
  std::printf("description  %s\n", JoinPath(descriptions, IdText(id)).c_str());
  std::printf("layout       %s in %zu pieces (%s), %zu index records of %s, nested folders of 8\n",
              FormatBytes(length).c_str(), layout.pieces.size(), o.pieces.c_str(), layout.records.size(),
              FormatBytes(plan.segment).c_str());
  std::printf("h folder     %s (where reads look first)\n", h.c_str());
  std::printf("p folder     %s (where pieces are created)\n", p.c_str());
  std::fflush(stdout);
  // The store's settings are in force in its host even when this shell names another
  // data folder.
  host::SetChildEnvironment("ORVANE_APPDATA", JoinPath(folder, "appdata"));
  return host::RunProgram(tool, {"demo", "--in-store", "--id", IdText(id), "--size", o.size});
}

int RunInStore(const DemoOptions& o) {
  std::string problem;
  TargetOptions options;
  options.id = o.id;
  Target target;
  // Only the id is given, so the description is looked up where the module would read it, not
  // taken from a path.
  if (!ResolveTarget(options, &target, &problem)) return Fail(problem);
  const host::ModuleFunctions* m = Module(&problem);
  if (!m) return Fail(problem);
  OV_Handle handle;
  if (!OpenContent(target, OV_GENERIC_READ | OV_GENERIC_WRITE, &handle, &problem)) return Fail(problem);
  const std::uint64_t length = m->GetFileLength(handle);
  std::vector<unsigned char> block(BLOCK), back(BLOCK);

  double writeSeconds = 0;
  // WriteFile gets no offset: each call continues where the one before ended, so the blocks must
  // go in order. A length of 2.5 MiB takes three rounds, of 1 MiB, 1 MiB and 512 KiB.
  for (std::uint64_t at = 0; at < length; at += BLOCK) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(BLOCK, length - at));
    Fill(block, at, n);
    std::uint32_t done = 0;
    // Started after Fill, so that making the sample does not count as writing time.
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t rc = m->WriteFile(handle, block.data(), n, &done);
    writeSeconds += Since(start);
    if (rc != 0 || done != n) {
      m->CloseFile(handle);
      return Fail("OV_WriteFile at offset " + std::to_string(at) + " returned " + ResultText(rc));
    }
  }
  auto start = std::chrono::steady_clock::now();
  const std::uint32_t flushed = m->FlushFileBuffers(handle);
  // Closed before the flush result is examined, so a failed flush still releases the handle. The
  // close counts towards the write time as well.
  m->CloseFile(handle);
  writeSeconds += Since(start);
  if (flushed != 0) return Fail("OV_FlushFileBuffers returned " + ResultText(flushed));
  std::printf("wrote        %s in %.3f s: %s (OV_WriteFile of 1 MiB blocks, flush, close)\n",
              FormatBytes(length).c_str(), writeSeconds, FormatRate(length, writeSeconds).c_str());

  // Reading through a new handle starts at offset 0 again, where the written one stood at the end.
  if (!OpenContent(target, OV_GENERIC_READ, &handle, &problem)) return Fail("reopening: " + problem);
  double readSeconds = 0;
  std::uint64_t wrong = 0;
  for (std::uint64_t at = 0; at < length; at += BLOCK) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(BLOCK, length - at));
    std::uint32_t done = 0;
    start = std::chrono::steady_clock::now();
    const std::uint32_t rc = m->ReadFile(handle, back.data(), n, &done);
    readSeconds += Since(start);
    if (rc != 0 || done != n) {
      m->CloseFile(handle);
      return Fail("OV_ReadFile at offset " + std::to_string(at) + " returned " + ResultText(rc) + " after " +
                  std::to_string(done) + " bytes");
    }
    Fill(block, at, n);
    // The && makes wrong grow only on a mismatch, and the post-increment prints just the first. It
    // counts blocks, not bytes. The loop goes on after a mismatch, so the read time covers the
    // whole content.
    if (std::memcmp(block.data(), back.data(), n) != 0 && wrong++ == 0)
      std::printf("MISMATCH     first in the block at offset %llu\n", static_cast<unsigned long long>(at));
  }
  m->CloseFile(handle);
  std::printf("read         %s in %.3f s: %s (a fresh open, OV_ReadFile of 1 MiB blocks)\n",
              FormatBytes(length).c_str(), readSeconds, FormatRate(length, readSeconds).c_str());

  // Which piece files the module made, and where.
  const orvane::ContentEntry& entry = *target.inspection.entry;
  std::size_t inP = 0, inH = 0;
  std::uint64_t bytes = 0;
  for (const auto& piece : entry.pieces) {
    std::u16string relative;
    orvane::AppendPiecePath(relative, piece);
    std::uint64_t size = 0;
    // In the p folder a piece counts only at exactly its described size, whereas in the h folder
    // its existence is enough.
    if (LocalFileSize(LocalPath(entry.p + u"\\" + relative), &size) && size == piece.size) {
      ++inP;
      bytes += size;
    }
    if (LocalFileSize(LocalPath(entry.h + u"\\" + relative), &size)) ++inH;
  }
  std::printf("files        %zu of %zu piece files in the p folder at full size (%s), %zu in the h folder\n", inP,
              entry.pieces.size(), FormatBytes(bytes).c_str(), inH);
  // Matching bytes alone do not pass: a piece that is missing or short in the p folder fails the
  // run too. The h count is reported without affecting the verdict.
  const bool ok = wrong == 0 && inP == entry.pieces.size();
  std::printf("%s %s\n", ok ? "verified    " : "FAILED      ",
              ok ? "every byte read back is the byte written" : "see above");
  const std::string folder = host::ExecutableFolder();
  const std::string tool = ToolCommand(), id = target.idText;
  std::printf(
      "next         %s\n             %s info %s\n             %s verify %s\n"
      "             %s get %s copy.bin\n",
      ChangeFolderLine(folder).c_str(), tool.c_str(), id.c_str(), tool.c_str(), id.c_str(), tool.c_str(), id.c_str());
  std::printf("             (the store stays for you to look at; delete its folder when done)\n");
  return ok ? 0 : 1;
}

}  // namespace

Run AddDemo(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* c = app.add_subcommand("demo",
                                   "make a store in a fresh folder, write a sample content through the "
                                   "module, read it back and verify it");
  c->add_option("DIR", o->folder, "folder for the store (must be new or empty; default: a fresh temporary one)");
  c->add_option("--size", o->size, "content length")->capture_default_str();
  c->add_option("--pieces", o->pieces, "piece sizes in order, the last one repeating")->capture_default_str();
  // An empty group name keeps an option out of the help text. This one and --in-store are meant
  // for the command line that MakeStoreAndRun builds.
  c->add_option("--id", o->id)->group("");
  c->add_flag("--in-store", o->inStore)->group("");
  return [o] { return o->inStore ? RunInStore(*o) : MakeStoreAndRun(*o); };
}

}  // namespace orvane_tool
