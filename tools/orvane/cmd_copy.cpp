// orvane put / get: a local file into a content and a content into a local file,
// through the module's exports.
#include <CLI.hpp>

#include <memory>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "local_files.h"
#include "module_session.h"
#include "progress.h"
#include "sizes.h"

namespace orvane_tool {

namespace {

struct CopyOptions {
  TargetOptions target;
  std::vector<std::string> words;  // [ID] LOCAL
  std::string block = "1M";
  bool flush = false;
};

bool Interpret(CopyOptions& o, std::string* local, std::string* problem) {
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

struct Copy {
  const host::ModuleFunctions* module = nullptr;
  OV_Handle handle = OV_INVALID_HANDLE;
  std::uint64_t length = 0;
  std::uint32_t block = 0;
  std::uint64_t claimedPresent = 0;
  std::unique_ptr<orvane::ContentEntry> entry;  // as the tool read it; may be null

  // " (piece d00\p00003.bin, bytes 1048576 to 2097152)" for the piece holding `offset`.
  std::string PieceAt(std::uint64_t offset) const {
    const orvane::PieceRecord* piece = entry ? orvane::FindPiece(*entry, offset) : nullptr;
    if (!piece) return std::string();
    std::u16string path;
    orvane::AppendPiecePath(path, *piece);
    return " in piece " + orvane::Utf16ToUtf8(path) + " (bytes " + std::to_string(piece->start) + " to " +
           std::to_string(piece->start + piece->size) + ")";
  }
};

bool Prepare(CopyOptions& o, std::uint32_t flags, Copy* copy, std::string* local, std::string* problem) {
  if (!Interpret(o, local, problem)) return false;
  std::uint64_t block = 0;
  if (!ParseSize(o.block, &block) || block == 0 || block > (256u << 20)) {
    *problem = "--block \"" + o.block + "\" must be a size from 1 byte to 256M";
    return false;
  }
  copy->block = static_cast<std::uint32_t>(block);
  Target target;
  if (!ResolveTarget(o.target, &target, problem)) return false;
  if (!OpenContent(target, flags, &copy->handle, problem)) return false;
  copy->module = Module(problem);
  copy->claimedPresent = target.inspection.ClaimedPresent();
  copy->entry = std::move(target.inspection.entry);
  copy->length = copy->module->GetFileLength(copy->handle);
  return true;
}

int RunPut(CopyOptions& o) {
  Copy copy;
  std::string local, problem;
  if (!Prepare(o, OV_GENERIC_READ | OV_GENERIC_WRITE, &copy, &local, &problem)) return Fail(problem);
  const auto& m = *copy.module;
  std::uint64_t size = 0;
  if (!LocalFileSize(local, &size)) {
    m.CloseFile(copy.handle);
    return Fail("no such local file " + local);
  }
  if (size > copy.length) {
    m.CloseFile(copy.handle);
    return Fail(local + " has " + std::to_string(size) + " bytes, the content only " + std::to_string(copy.length));
  }
  if (copy.claimedPresent > 0)
    std::fprintf(stderr, "orvane: note: the description claims %llu bytes present; the module does not write "
                 "stretches that are already present, so those bytes stay as the piece files hold them\n",
                 static_cast<unsigned long long>(copy.claimedPresent));
  if (size < copy.length)
    std::fprintf(stderr, "orvane: note: %s has %llu bytes, the content %llu; the rest stays as it is\n", local.c_str(),
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(copy.length));
  std::FILE* in = OpenLocal(local, "rb");
  if (!in) {
    m.CloseFile(copy.handle);
    return Fail("cannot open " + local + ": " + std::strerror(errno));
  }
  std::vector<unsigned char> buffer(copy.block);
  Progress progress("put", size);
  std::uint64_t at = 0;
  std::string failure;
  while (at < size && failure.empty()) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) {
      failure = "reading " + local + " failed " + At(at);
      break;
    }
    std::uint32_t done = 0;
    const std::uint32_t rc = m.WriteFile(copy.handle, buffer.data(), static_cast<std::uint32_t>(n), &done);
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
  m.CloseFile(copy.handle);
  if (!failure.empty()) return Fail(failure);
  progress.Finish(at);
  return 0;
}

int RunGet(CopyOptions& o) {
  Copy copy;
  std::string local, problem;
  if (!Prepare(o, OV_GENERIC_READ, &copy, &local, &problem)) return Fail(problem);
  const auto& m = *copy.module;
  std::FILE* out = OpenLocal(local, "wb");
  if (!out) {
    m.CloseFile(copy.handle);
    return Fail("cannot create " + local + ": " + std::strerror(errno));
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
      failure = "writing " + local + " failed: " + std::strerror(errno);
      break;
    }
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
  if (std::fclose(out) != 0 && failure.empty()) failure = "writing " + local + " failed: " + std::strerror(errno);
  if (!failure.empty()) return Fail(failure);
  progress.Finish(at);
  return 0;
}

CLI::App* AddCopy(CLI::App& app, const char* name, const char* what, CopyOptions* o) {
  CLI::App* c = app.add_subcommand(name, what);
  c->add_option("CONTENT_LOCAL", o->words, "[ID] LOCAL: the content's id (or --desc FILE) and the local file")->required();
  AddTargetOptions(c, &o->target);
  c->add_option("--block", o->block, "bytes per call of the module")->capture_default_str();
  return c;
}

}  // namespace

Run AddPut(CLI::App& app) {
  auto o = std::make_shared<CopyOptions>();
  CLI::App* c = AddCopy(app, "put", "copy a local file into a content through the module", o.get());
  c->add_flag("--flush", o->flush, "write each block out before the next one (shows a failure at its block)");
  return [o] { return RunPut(*o); };
}

Run AddGet(CLI::App& app) {
  auto o = std::make_shared<CopyOptions>();
  AddCopy(app, "get", "copy a content into a local file through the module", o.get());
  return [o] { return RunGet(*o); };
}

}  // namespace orvane_tool
