// orvane put / get: a local file into a content and a content into a local file,
// through the module's exports. put records what it stored in the description; get
// writes its file whole or not at all.
#include <CLI.hpp>

#include <memory>

#include <cstdio>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "copy_check.h"
#include "durable_files.h"
#include "hashing_thread.h"
#include "local_files.h"
#include "module_session.h"
#include "piece_scan.h"
#include "presence_marks.h"
#include "progress.h"
#include "sizes.h"
#include "sums_file.h"
#include "target_lock.h"

namespace orvane_tool {

namespace {

struct CopyOptions {
  TargetOptions target;
  std::vector<std::string> words;  // [ID] LOCAL
  std::string block = "1M";
  bool flush = false;
  bool keepDescription = false;
  bool force = false;
  bool allowPending = false;
  bool noSums = false;
  bool json = false;
  bool noWait = false;
};

bool Interpret(CopyOptions& o, std::string* local, std::string* problem) {
  // With two words the first is the id, even if --desc was given as well. A single word is taken
  // as the local file and is accepted only when --desc names the content.
  if (o.words.size() == 2) {
    o.target.id = o.words[0];
    *local = o.words[1];
    return true;
  }
  if (o.words.size() == 1 && !o.target.desc.empty()) {
    *local = o.words[0];
    return true;
  }
  *problem = "give the content (ID, or --desc FILE) and the local file";
  return false;
}

std::string At(std::uint64_t offset) { return "at offset " + std::to_string(offset); }

bool IsFolder(const std::string& path) {
  // The error_code overload does not throw for a missing or unreadable path; such a path counts as
  // no folder, and the later open reports it.
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ec);
}

// The state of one transfer, filled in steps: ParseBlock sets `block`, ResolveTarget sets
// `target`, and Open sets the rest. Nothing here closes the handle by itself, so every way out
// after a successful Open must call CloseFile.
struct Copy {
  const host::ModuleFunctions* module = nullptr;
  OV_Handle handle = OV_INVALID_HANDLE;
  std::uint64_t length = 0;
  std::uint32_t block = 0;
  Target target;
  std::string idText;

  // " (piece d00\p00003.bin, bytes 1048576 to 2097152)" for the piece holding `offset`.
  std::string PieceAt(std::uint64_t offset) const {
    const auto& entry = target.inspection.entry;
    // A target without an entry, or an offset that no piece holds, gives an empty string, so
    // callers can add the result to a message unconditionally.
    const orvane::PieceRecord* piece = entry ? orvane::FindPiece(*entry, offset) : nullptr;
    if (!piece) return std::string();
    std::u16string path;
    orvane::AppendPiecePath(path, *piece);
    return " in piece " + orvane::Utf16ToUtf8(path) + " (bytes " + std::to_string(piece->start) + " to " +
           std::to_string(piece->start + piece->size) + ")";
  }
};

bool ParseBlock(const CopyOptions& o, Copy* copy, std::string* problem) {
  std::uint64_t block = 0;
  // The upper bound is 268435456 bytes, which keeps the narrowing to 32 bits below exact; the
  // module's read and write calls take 32-bit counts. Zero is refused because a transfer could not
  // advance with it.
  if (!ParseSize(o.block, &block) || block == 0 || block > (256u << 20)) {
    *problem = "--block \"" + o.block + "\" must be a size from 1 byte to 256M";
    return false;
  }
  copy->block = static_cast<std::uint32_t>(block);
  return true;
}

bool Open(std::uint32_t flags, Copy* copy, std::string* problem) {
  if (!OpenContent(copy->target, flags, &copy->handle, problem)) return false;
  copy->module = Module(problem);
  copy->idText = copy->target.idText;
  // The length is the module's own answer, so it is there even when the description could not be
  // used by the tool itself.
  copy->length = copy->module->GetFileLength(copy->handle);
  return true;
}

// "records #0 to #7" or "record #3".
std::string RecordList(const std::vector<std::uint32_t>& records) {
  // Needs at least one record. Only the first and last are named, so a list of 0, 3 and 7 reads
  // "records #0 to #7".
  if (records.size() == 1) return "record #" + std::to_string(records[0]);
  return "records #" + std::to_string(records.front()) + " to #" + std::to_string(records.back());
}

// Rewrites the description file after `change` applied to its bytes.
bool RewriteDescription(const std::string& path, bool (*change)(std::string*, std::uint64_t, std::uint32_t*),
                        std::uint64_t end, std::uint32_t* records, std::string* problem) {
  // The change works on a copy in memory and the file is replaced only once `change` accepts it,
  // so a refusal leaves the description untouched. `change` is a plain function pointer: a lambda
  // passed here must capture nothing.
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, problem)) return false;
  if (!change(&bytes, end, records)) {
    *problem = path + " no longer holds a whole header and its records";
    return false;
  }
  return ReplaceFileDurably(path, bytes, problem);
}

void PrintJson(const char* command, const Copy& copy, const std::string& local, std::uint64_t bytes, double seconds,
               const nlohmann::ordered_json& more) {
  nlohmann::ordered_json out;
  out["command"] = command;
  out["id"] = copy.idText;
  out["description"] = copy.target.inspection.source;
  out["local"] = local;
  out["bytes"] = bytes;
  out["contentLength"] = copy.length;
  out["seconds"] = seconds;
  // Megabytes of 1000000 bytes: 50000000 bytes in 2 seconds give 25. A duration of zero gives 0
  // instead of a division by zero.
  out["megabytesPerSecond"] = seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
  for (auto& [key, value] : more.items()) out[key] = value;
  std::printf("%s\n", out.dump(2).c_str());
}

int RunPut(CopyOptions& o) {
  Copy copy;
  std::string local, problem;
  if (!Interpret(o, &local, &problem) || !ParseBlock(o, &copy, &problem) || !CheckTargetOptions(o.target, &problem))
    return FailUsage(problem);
  ContentLock lock;
  if (!LockTarget(o.target, ContentLock::EXCLUSIVE, o.noWait, &lock, &problem)) return Fail(problem);
  if (!ResolveTarget(o.target, &copy.target, &problem)) return Fail(problem);
  if (!copy.target.inspection.usable) {
    // The content comes first: the module's refusal says what is wrong with it.
    if (!Open(OV_GENERIC_READ | OV_GENERIC_WRITE, &copy, &problem)) return Fail(problem);
    copy.module->CloseFile(copy.handle);
    // The module parks what it read; the store below must see the file as it is then.
    OV_ContentId id;
    std::memcpy(&id, copy.target.id.bytes, sizeof id);
    copy.module->DeleteContent(&id);
  }
  std::uint64_t size = 0;
  if (IsFolder(local)) return Fail(local + " is a folder; put stores one file: give a file");
  if (!LocalFileSize(local, &size)) return Fail("no such file " + local);
  const std::string description = copy.target.inspection.source;
  if (!o.keepDescription && IsReadOnlyFile(description))
    return Fail(description +
                " is read-only: put records what it stores in the description and does not replace a "
                "read-only file; make it writable, or store with --keep-description and record nothing");
  const std::uint64_t length = copy.target.inspection.usable ? copy.target.inspection.entry->describedLength : 0;
  if (copy.target.inspection.usable && size > length)
    return Fail(local + " has " + std::to_string(size) + " bytes, the content only " + std::to_string(length));

  // The module does not write stretches the description claims present, so storing
  // over a claim would store nothing there and still report success.
  std::string bytes;
  Claim claim;
  if (copy.target.inspection.usable && ReadWholeFile(description, &bytes, &problem)) claim = ClaimedWithin(bytes, size);
  std::uint32_t unused = 0;
  if (claim.bytes > 0) {
    if (!o.force)
      return Fail("the description claims " + std::to_string(claim.bytes) + " of the bytes put would write " +
                  "present (" + RecordList(claim.records) + "), and the module does not write present stretches, " +
                  "so put would store nothing there; --force marks them pending, stores and marks them present");
    if (!RewriteDescription(
            description, [](std::string* b, std::uint64_t e, std::uint32_t*) { return MarkPending(b, e); }, size,
            &unused, &problem))
      return Fail("could not mark the claimed records pending: " + problem);
    std::fprintf(stderr, "orvane: marked %s pending in %s before storing\n", RecordList(claim.records).c_str(),
                 description.c_str());
    if (!ResolveTarget(o.target, &copy.target, &problem)) return Fail(problem);
  }

  // The checksums of the pieces about to be written go first: a put that fails half way
  // leaves none that its bytes no longer match.
  std::size_t summed = 0;
  if (copy.target.inspection.usable &&
      !RecordWrittenSums(description, *copy.target.inspection.entry, size, {}, &summed, &problem))
    return Fail("could not drop the checksums of the pieces put would write: " + problem);
  if (!Open(OV_GENERIC_READ | OV_GENERIC_WRITE, &copy, &problem)) return Fail(problem);
  const auto& m = *copy.module;
  if (size < copy.length && !o.json)
    std::fprintf(stderr, "orvane: note: %s has %llu bytes, the content %llu; the rest stays as it is\n", local.c_str(),
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(copy.length));
  std::FILE* in = OpenLocal(local, "rb");
  if (!in) {
    m.CloseFile(copy.handle);
    return Fail("cannot open " + local + ": " + std::strerror(errno));
  }
  // Two blocks in turn: one is hashed while the module writes it and the next is read.
  std::vector<unsigned char> buffer(2 * std::size_t(copy.block));
  // Checksums of the pieces as their bytes pass, for the manifest beside the description.
  std::unique_ptr<HashingThread> sums;
  if (!o.noSums && copy.target.inspection.usable)
    sums = std::make_unique<HashingThread>(SpansOf(*copy.target.inspection.entry));
  Progress progress("put", size);
  std::uint64_t at = 0;
  std::string failure;
  for (std::size_t round = 0; at < size && failure.empty(); ++round) {
    unsigned char* block = buffer.data() + (round % 2) * copy.block;
    const std::size_t n = std::fread(block, 1, copy.block, in);
    if (n == 0) {
      failure = "reading " + local + " failed " + At(at);
      break;
    }
    if (sums) sums->Feed(at, block, n);
    std::uint32_t done = 0;
    const std::uint32_t rc = m.WriteFile(copy.handle, block, static_cast<std::uint32_t>(n), &done);
    if (rc != 0 || done != n) {
      failure = "OV_WriteFile " + At(at) + copy.PieceAt(at + done) + " returned " + ResultText(rc) + " after " +
                std::to_string(done) + " of " + std::to_string(n) + " bytes";
      break;
    }
    at += n;
    if (o.flush) {
      const std::uint32_t f = m.FlushFileBufferRange(copy.handle, 0, 0, static_cast<std::uint32_t>(at),
                                                     static_cast<std::uint32_t>(at >> 32));
      if (f != 0) failure = "OV_FlushFileBufferRange up to " + std::to_string(at) + " returned " + ResultText(f);
    }
    progress.Update(at);
  }
  std::fclose(in);
  if (failure.empty()) {
    const std::uint32_t f = m.FlushFileBuffers(copy.handle);
    if (f != 0) failure = "OV_FlushFileBuffers returned " + ResultText(f);
  }
  m.CloseFile(copy.handle);  // reports nothing: the flush before it said whether the bytes are out
  if (!failure.empty()) {
    if (claim.bytes > 0) failure += "; the records marked pending stay pending";
    return Fail(failure);
  }
  const double seconds = progress.Seconds();
  if (!o.json) progress.Finish(at);

  std::uint32_t marked = 0;
  if (!o.keepDescription) {
    if (!RewriteDescription(description, MarkPresent, size, &marked, &problem))
      return Fail("stored " + std::to_string(size) +
                  " bytes, but could not record them present in the "
                  "description: " +
                  problem + " (verify counts them pending; put again to record them)");
    if (!o.json)
      std::fprintf(stderr, "recorded: %s marked present in %s (%u record%s changed)\n", FormatBytes(size).c_str(),
                   description.c_str(), marked, marked == 1 ? "" : "s");
  } else if (!o.json) {
    std::fprintf(stderr,
                 "orvane: note: --keep-description: %s still claims what it claimed; verify counts the "
                 "stored bytes pending\n",
                 description.c_str());
  }
  if (copy.target.inspection.usable) {
    const auto finished = sums ? sums->TakeFinished() : std::vector<std::pair<std::size_t, Checksum128>>();
    if (!RecordWrittenSums(description, *copy.target.inspection.entry, size, finished, &summed, &problem))
      return Fail("stored " + std::to_string(size) + " bytes, but could not write their checksums: " + problem +
                  " (orvane verify --update takes them)");
    if (!o.json && sums)
      std::fprintf(stderr, "checksums: %zu piece%s written whole, in %s\n", summed, summed == 1 ? "" : "s",
                   SumsFileOf(description).c_str());
  }
  if (o.json)
    PrintJson("put", copy, local, at, seconds,
              {{"recorded", !o.keepDescription},
               {"checksumsTaken", summed},
               {"recordsMarkedPresent", marked},
               {"recordsMarkedPendingFirst", o.force ? claim.records.size() : 0}});
  return 0;
}

int RunGet(CopyOptions& o) {
  Copy copy;
  std::string local, problem;
  if (!Interpret(o, &local, &problem) || !ParseBlock(o, &copy, &problem) || !CheckTargetOptions(o.target, &problem))
    return FailUsage(problem);
  if (IsFolder(local)) return Fail(local + " is a folder; get writes one file: give a file name");
  ContentLock lock;
  if (!LockTarget(o.target, ContentLock::SHARED, o.noWait, &lock, &problem)) return Fail(problem);
  if (!ResolveTarget(o.target, &copy.target, &problem)) return Fail(problem);
  std::uint64_t pending = 0;
  CopyCheck check;
  if (copy.target.inspection.usable) {
    const PieceScan scan = ScanPieces(copy.target.inspection);
    const std::size_t wrong = scan.missing + scan.shortFiles;
    if (wrong == 1)
      return Fail("piece file " + scan.Summary(1) + "; nothing written (orvane verify lists every piece)");
    if (wrong > 1)
      return Fail(std::to_string(wrong) + " piece files do not match the layout (" + std::to_string(scan.missing) +
                  " missing, " + std::to_string(scan.shortFiles) + " short): " + scan.Summary(3) +
                  "; nothing written (orvane verify lists every piece)");
    // A piece file exists at its full size before its bytes are written, so only the
    // claims tell written bytes from zeros that nobody wrote.
    pending = scan.length - scan.claimed;
    if (pending > 0) {
      const std::string finding = "incomplete: " + FormatBytes(scan.claimed) + " of " + FormatBytes(scan.length) +
                                  " claimed present, " + FormatBytes(pending) + " pending in " +
                                  std::to_string(scan.PendingPieces()) + " piece" +
                                  (scan.PendingPieces() == 1 ? "" : "s") +
                                  (copy.target.inspection.allPending ? " (allPending: nothing is claimed)" : "");
      if (!o.allowPending)
        return Fail(finding +
                    "; nothing written (--allow-pending copies the pending bytes as the piece files hold "
                    "them; orvane verify lists every piece)");
      if (!o.json)
        std::fprintf(stderr, "orvane: note: --allow-pending: %s; copied as the piece files hold them\n",
                     finding.c_str());
    }
    if (!check.Start(copy.target.inspection, scan, &problem)) return Fail(problem);
  }
  if (!Open(OV_GENERIC_READ, &copy, &problem)) return Fail(problem);
  const auto& m = *copy.module;
  // Bytes go to a file beside the target, renamed over it only when every byte came.
  const std::string temporary = TemporaryNameBeside(local);
  std::FILE* out = OpenLocal(temporary, "wb");
  if (!out) {
    m.CloseFile(copy.handle);
    return Fail("cannot create " + temporary + ": " + std::strerror(errno));
  }
  std::vector<unsigned char> buffer(copy.block);
  Progress progress("get", copy.length);
  std::uint64_t at = 0;
  std::string failure;
  while (at < copy.length) {
    const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), copy.length - at));
    std::uint32_t done = 0;
    const std::uint32_t rc = m.ReadFile(copy.handle, buffer.data(), ask, &done);
    if (done > 0 && std::fwrite(buffer.data(), 1, done, out) != done) {
      failure = "writing " + temporary + " failed: " + std::strerror(errno);
      break;
    }
    if (!check.Feed(at, buffer.data(), done, &failure)) break;
    at += done;
    if (rc != 0) {
      failure = "OV_ReadFile " + At(at) + copy.PieceAt(at) + " returned " + ResultText(rc) + " (see orvane verify)";
      break;
    }
    if (done == 0) {
      failure = "OV_ReadFile " + At(at) + " gave no bytes before the content's end";
      break;
    }
    progress.Update(at);
  }
  m.CloseFile(copy.handle);
  if (failure.empty() && !FlushToDisk(out)) failure = "writing " + temporary + " failed: " + std::strerror(errno);
  if (std::fclose(out) != 0 && failure.empty()) failure = "writing " + temporary + " failed: " + std::strerror(errno);
  if (failure.empty() && !RenameOver(temporary, local, &problem)) failure = problem;
  if (!failure.empty()) {
    RemoveQuietly(temporary);
    return Fail(failure + "; " + local + " was not written");
  }
  const double seconds = progress.Seconds();
  if (o.json)
    PrintJson("get", copy, local, at, seconds, {{"pendingBytes", pending}, {"checksumsChecked", check.Checked()}});
  else
    progress.Finish(at);
  return 0;
}

CLI::App* AddCopy(CLI::App& app, const char* name, const char* what, CopyOptions* o) {
  CLI::App* c = app.add_subcommand(name, what);
  // Both words go into one list because the meaning of the first depends on how many there are.
  // Interpret sorts them out after parsing and also turns away three or more.
  c->add_option("CONTENT_LOCAL", o->words, "[ID] LOCAL: the content's id (or --desc FILE) and the local file")
      ->required();
  AddTargetOptions(c, &o->target);
  c->add_option("--block", o->block, "bytes per call of the module")->capture_default_str();
  c->add_flag("--json", o->json, "print one JSON object when done (fields in docs/tool.md)");
  c->add_flag("--no-wait", o->noWait, "fail at once when another orvane holds the content's lock");
  return c;
}

}  // namespace

Run AddPut(CLI::App& app) {
  auto o = std::make_shared<CopyOptions>();
  CLI::App* c = AddCopy(app, "put", "copy a local file into a content through the module", o.get());
  c->add_flag("--flush", o->flush, "write each block out before the next one (shows a failure at its block)");
  c->add_flag("--no-sums", o->noSums,
              "take no checksums (the manifest beside the description drops those of the pieces written)");
  auto* keep = c->add_flag("--keep-description", o->keepDescription,
                           "leave the description as it is (by default the stored bytes are marked present)");
  auto* force = c->add_flag("--force", o->force,
                            "store over bytes the description claims present: mark them pending, store, mark "
                            "them present");
  keep->excludes(force);
  return [o] { return RunPut(*o); };
}

Run AddGet(CLI::App& app) {
  auto o = std::make_shared<CopyOptions>();
  CLI::App* c = AddCopy(app, "get",
                        "copy a content into a local file through the module, only when every byte is claimed "
                        "present",
                        o.get());
  c->add_flag("--allow-pending", o->allowPending,
              "copy also bytes the description does not claim present, as the piece files hold them (zeros "
              "where nothing was written yet); says how many");
  return [o] { return RunGet(*o); };
}

}  // namespace orvane_tool
