// orvane mkdesc: writes a description file, or installs it where the module looks.
#include <CLI.hpp>

#include <memory>
#include <nlohmann/json.hpp>

#include <filesystem>

#include <cstdio>
#include <ctime>
#include <random>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "description/description_writer.h"
#include "durable_files.h"
#include "layout_plan.h"
#include "local_files.h"
#include "sizes.h"
#include "store_scan.h"
#include "sums_file.h"
#include "tool_settings.h"

namespace orvane_tool {

namespace {

// Turns size and folder options into a description in memory, then writes it to one file.
// RunMkdesc fills a LayoutPlan, MakeLayout expands it into pieces and records, and
// WriteDescriptionFile produces the bytes, plain or enciphered. The options are parsed and the
// bytes complete before the disk is changed, so a malformed option leaves nothing behind. Folders
// sit in the plan in the module's form and go back through LocalPath when they are created or
// reported. The id is printed because the file does not hold it.
struct MkdescOptions {
  std::string id;
  std::string length;
  std::string from;
  std::string pieceSize = "1M";
  std::string pieces;
  // With 0 the pieces sit at the top, and levels has no meaning.
  unsigned perFolder = 0;
  unsigned levels = 1;
  std::string h;
  std::string p;
  std::string segment = "1M";
  std::string present = "0";
  bool allPresent = false;
  bool allPending = false;
  // Any negative value means the current time; 0 is a real time and is kept.
  long long time = -1;
  bool encipher = false;
  std::string key;
  std::string out;
  bool install = false;
  bool force = false;
  bool json = false;
};

orvane::ContentId RandomId() {
  std::random_device random;
  orvane::ContentId id{};
  // Each byte keeps the low 8 bits of its own draw. No bits are reserved, so the id looks like a
  // UUID but carries no version mark.
  for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(random());
  return id;
}

int RunMkdesc(const MkdescOptions& o) {
  const ToolSettings& settings = LoadToolSettings();
  // One file, one id: a file written with -o gets the id that --desc derives for it.
  orvane::ContentId id = o.out.empty() ? RandomId() : IdOfDescriptionFile(o.out);
  if (!o.id.empty() && !orvane::ParseContentIdText(o.id, &id))
    return FailUsage("--id \"" + o.id + "\" is not a content id (expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})");
  LayoutPlan plan;
  if (!o.from.empty()) {
    if (!LocalFileSize(o.from, &plan.length)) return Fail("--from: no such file " + o.from);
  } else if (!ParseSize(o.length, &plan.length)) {
    return FailUsage(o.length.empty() ? "give the content length with --length SIZE or --from FILE"
                                      : "--length \"" + o.length + "\" is not a size (e.g. 4096, 64K, 40M, 2G)");
  }
  if (!o.pieces.empty()) {
    if (!ParseSizeList(o.pieces, &plan.pieceSizes))
      return FailUsage("--pieces \"" + o.pieces + "\" is not a list of sizes (e.g. 64K*32,1M*14,16M)");
  } else {
    std::uint64_t size = 0;
    if (!ParseSize(o.pieceSize, &size) || size == 0)
      return FailUsage("--piece-size \"" + o.pieceSize + "\" is not a size");
    plan.pieceSizes = {size};
  }
  if (!ParseSize(o.segment, &plan.segment)) return FailUsage("--segment \"" + o.segment + "\" is not a size");
  if (!ParseSize(o.present, &plan.present)) return FailUsage("--present \"" + o.present + "\" is not a size");
  if (o.allPresent) plan.present = plan.length;
  plan.allPending = o.allPending;
  plan.perFolder = o.perFolder;
  plan.levels = o.levels;
  plan.time = static_cast<std::uint32_t>(o.time >= 0 ? o.time : static_cast<long long>(std::time(nullptr)));
  std::string hFolder = o.h, pFolder = o.p;
  if (hFolder.empty() && pFolder.empty()) {
    // Standing in a store (the demo makes one): its own folders. Anywhere else the
    // pieces would land wherever the user happened to stand, so ask.
    const std::string store = LocalPath(settings.executableFolder);
    std::error_code ec;
    if (store.empty() || !std::filesystem::is_directory(std::filesystem::u8path(JoinPath(store, "h")), ec) ||
        !std::filesystem::is_directory(std::filesystem::u8path(JoinPath(store, "p")), ec))
      return Fail(
          "say where the pieces go: --h FOLDER (where reads look first) and --p FOLDER (where pieces are "
          "created; default: the h folder); without them mkdesc uses the h and p folders beside the tool, "
          "and " +
          (store.empty() ? std::string("the tool's folder is unknown") : store + " has none"));
    hFolder = JoinPath(store, "h");
    pFolder = JoinPath(store, "p");
    // Every content made this way has the same piece names; a folder of its own keeps
    // two of them from writing into one another's files.
    plan.top = ContentFolderName(id);
  }
  if (hFolder.empty()) hFolder = pFolder;
  plan.h = orvane::Utf16ToUtf8(ModulePath(hFolder));
  plan.p = pFolder.empty() ? plan.h : orvane::Utf16ToUtf8(ModulePath(pFolder));

  orvane::DescriptionLayout layout;
  std::string problem;
  if (!MakeLayout(plan, &layout, &problem)) return Fail(problem);

  orvane::DescriptionKey key = settings.descriptionKey;
  if (!o.key.empty() && !orvane::ParseDescriptionKey(orvane::Utf8ToUtf16(o.key), &key))
    return FailUsage("--key must be 16 hexadecimal digits, got \"" + o.key + "\"");
  std::string bytes;
  if (!orvane::WriteDescriptionFile(layout, orvane::DescriptionXml(layout), o.encipher ? key.data() : nullptr, &bytes,
                                    &problem))
    return Fail(problem);

  std::string path = o.out;
  if (o.install) {
    path = DescriptionFileOf(id);
    const std::size_t slash = path.find_last_of("/\\");
    if (!MakeFolders(path.substr(0, slash), &problem)) return Fail(problem);
  }
  if (path.empty())
    return FailUsage("say where the description goes: --out FILE, or --install for where the module looks");
  std::uint64_t existing = 0;
  if (!o.force && LocalFileSize(path, &existing)) return Fail(path + " already exists (--force replaces it)");
  for (const std::string& folder : {LocalPath(orvane::Utf8ToUtf16(plan.h)), LocalPath(orvane::Utf8ToUtf16(plan.p))})
    if (!MakeFolders(folder, &problem)) return Fail(problem);
  if (!WriteWholeFile(path, bytes, &problem)) return Fail(problem);
  // A manifest beside the old description no longer fits; with --from the new one holds
  // the checksums the pieces will have.
  const std::string sumsFile = SumsFileOf(path);
  RemoveQuietly(sumsFile);
  if (!o.from.empty()) {
    std::vector<PieceStream::Span> spans;
    for (const auto& piece : layout.pieces) spans.push_back({piece.start, piece.size});
    PieceSums sums;
    if (!ExpectedSumsOf(o.from, spans, plan.length, &sums, &problem) || !WriteSums(sumsFile, sums, &problem))
      return Fail("wrote " + path + ", but not the checksums of " + o.from + ": " + problem);
  }

  const bool idNeeded = !o.install && !(IdOfDescriptionFile(path) == id);
  if (o.json) {
    nlohmann::ordered_json out;
    out["id"] = IdText(id);
    out["file"] = path;
    out["installed"] = o.install;
    out["length"] = plan.length;
    out["pieces"] = layout.pieces.size();
    out["records"] = layout.records.size();
    out["enciphered"] = o.encipher;
    if (o.encipher) out["keyFingerprint"] = KeyFingerprint(key);
    out["h"] = LocalPath(orvane::Utf8ToUtf16(plan.h));
    out["p"] = LocalPath(orvane::Utf8ToUtf16(plan.p));
    out["idNeededWithDesc"] = idNeeded;
    out["checksums"] = o.from.empty() ? std::string() : sumsFile;
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
  }
  std::printf("%s\n", IdText(id).c_str());
  std::fprintf(stderr, "wrote %s: %s in %zu piece%s, %zu index record%s, %s text%s\n", path.c_str(),
               FormatBytes(plan.length).c_str(), layout.pieces.size(), layout.pieces.size() == 1 ? "" : "s",
               layout.records.size(), layout.records.size() == 1 ? "" : "s", o.encipher ? "enciphered" : "plain",
               o.encipher ? (" (key " + KeyFingerprint(key) + ")").c_str() : "");
  if (!o.from.empty())
    std::fprintf(stderr, "checksums: those %s will have once stored, in %s\n", o.from.c_str(), sumsFile.c_str());
  if (idNeeded)
    std::fprintf(stderr,
                 "note: a description file does not hold its id, and --id differs from the one --desc "
                 "derives for this file; give both: orvane put %s --desc %s LOCAL\n",
                 IdText(id).c_str(), path.c_str());
  return 0;
}

}  // namespace

Run AddMkdesc(CLI::App& app) {
  auto o = std::make_shared<MkdescOptions>();
  CLI::App* c = app.add_subcommand("mkdesc", "write a description file and print the content's id");
  c->add_option("--id", o->id, "content id (default: a random one)");
  auto* length = c->add_option("--length", o->length, "content length: 4096, 64K, 40M, 2G");
  auto* from = c->add_option("--from", o->from,
                             "take the content length from this local file, and the checksums its pieces will "
                             "have (written beside the description, + .sums)");
  length->excludes(from);
  auto* pieceSize = c->add_option("--piece-size", o->pieceSize, "size of every piece")->capture_default_str();
  auto* pieces = c->add_option("--pieces", o->pieces, "piece sizes in order, the last one repeating: 64K*32,1M*14,16M");
  pieceSize->excludes(pieces);
  c->add_option("--per-folder", o->perFolder, "pieces per folder (0: all at the top)")->capture_default_str();
  c->add_option("--levels", o->levels, "folder levels when --per-folder is given")->capture_default_str();
  c->add_option("--h", o->h,
                "h folder: where reads look first and pieces may already be (default: the h folder "
                "beside the tool, when there is one)");
  c->add_option("--p", o->p, "p folder: where pieces are created and written (default: the h folder)");
  c->add_option("--segment", o->segment, "bytes per index record")->capture_default_str();
  auto* present = c->add_option("--present", o->present, "leading bytes that the records claim present");
  auto* allPresent = c->add_flag("--all-present", o->allPresent, "claim the whole content present");
  present->excludes(allPresent);
  c->add_flag("--all-pending", o->allPending, "set allPending: nothing counts as present, whatever the records say");
  c->add_option("--time", o->time, "piece times, seconds since 1970 (default: now)");
  c->add_flag("--encipher", o->encipher, "encipher the text with RC4 under the settings' desckey or --key");
  c->add_option("--key", o->key, "key for --encipher: 16 hexadecimal digits");
  auto* out = c->add_option("-o,--out", o->out, "file to write");
  auto* install = c->add_flag("--install", o->install, "write it where the module looks: <root>/Kelmar/cf/<id>");
  out->excludes(install);
  c->add_flag("--force", o->force, "replace an existing file");
  c->add_flag("--json", o->json, "print one JSON object instead of the id (fields in docs/tool.md)");
  return [o] { return RunMkdesc(*o); };
}

}  // namespace orvane_tool
