// orvane verify: walks the pieces of a content and checks that every byte the index
// records claim present is held by a piece file, in the h or the p folder.
#include <CLI.hpp>

#include <memory>

#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "local_files.h"
#include "sizes.h"

namespace orvane_tool {

namespace {

// Up to this many pieces are all listed; above it only those with a problem.
constexpr std::size_t SHOWN_PIECES = 16;

struct VerifyOptions {
  TargetOptions target;
  bool all = false;
};

struct PieceState {
  const orvane::PieceRecord* piece;
  std::string path;    // relative
  std::string folder;  // "h", "p", "h+p" or "" (none)
  std::uint64_t size = 0;  // of the file read first (h, else p)
};

// Bytes of [from, to) that the file of `state` holds.
std::uint64_t Held(const PieceState& state, std::uint64_t from, std::uint64_t to) {
  if (state.folder.empty()) return 0;
  const std::uint64_t start = state.piece->start;
  const std::uint64_t fileEnd = start + std::min(state.size, state.piece->size);
  return fileEnd > from ? std::min(fileEnd, to) - from : 0;
}

int RunVerify(const VerifyOptions& options) {
  Target target;
  std::string problem;
  if (!ResolveTarget(options.target, &target, &problem)) return Fail(problem);
  const Inspection& in = target.inspection;
  if (!in.usable) return Fail(in.Problem());
  const orvane::ContentEntry& entry = *in.entry;
  const std::string h = LocalPath(entry.h), p = LocalPath(entry.p);
  std::printf("content %s, %s in %zu pieces\n  h %s\n  p %s\n", target.idText.c_str(),
              FormatBytes(entry.length.load()).c_str(), entry.pieces.size(), h.c_str(), p.c_str());

  std::vector<PieceState> states;
  std::size_t inH = 0, inP = 0, missing = 0, shortFiles = 0, printed = 0;
  for (const auto& piece : entry.pieces) {
    PieceState s{&piece, "", "", 0};
    std::u16string relative;
    orvane::AppendPiecePath(relative, piece);
    s.path = orvane::Utf16ToUtf8(relative);
    std::uint64_t hSize = 0, pSize = 0;
    const bool hHas = LocalFileSize(LocalPath(entry.h + u"\\" + relative), &hSize);
    const bool pHas = entry.p != entry.h && LocalFileSize(LocalPath(entry.p + u"\\" + relative), &pSize);
    s.folder = hHas && pHas ? "h+p" : hHas ? "h" : pHas ? "p" : "";
    s.size = hHas ? hSize : pSize;
    if (hHas) ++inH;
    if (pHas) ++inP;
    std::string verdict;
    if (s.folder.empty()) {
      ++missing;
      verdict = "missing";
    } else if (s.size < piece.size) {
      ++shortFiles;
      verdict = "short: " + std::to_string(s.size) + " of " + std::to_string(piece.size) + " bytes";
    } else {
      verdict = s.size == piece.size ? "ok" : "ok (file is larger: " + std::to_string(s.size) + " bytes)";
    }
    const bool problemPiece = verdict.rfind("ok", 0) != 0;
    const bool listAll = options.all || entry.pieces.size() <= SHOWN_PIECES;
    if (listAll || (problemPiece && printed < 20)) {
      std::printf("  %-4s %-40s %12llu  %s\n", s.folder.empty() ? "-" : s.folder.c_str(), s.path.c_str(),
                  static_cast<unsigned long long>(piece.size), verdict.c_str());
      if (!listAll) ++printed;
    }
    states.push_back(std::move(s));
  }
  std::printf("pieces: %zu in h, %zu in p, %zu missing, %zu short\n", inH, inP, missing, shortFiles);

  // Every claimed stretch must be in a file: walk the records against the pieces.
  std::uint64_t claimed = 0, lost = 0;
  std::size_t badRecords = 0;
  if (!in.allPending) {
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < in.indexRecords.size(); ++i) {
      const auto& r = in.indexRecords[i];
      const std::uint64_t from = r.start, to = r.start + std::min(r.presentLength, r.size);
      if (to <= from) continue;
      claimed += to - from;
      while (cursor > 0 && states[cursor].piece->start > from) --cursor;
      std::uint64_t held = 0;
      for (std::size_t k = cursor; k < states.size() && states[k].piece->start < to; ++k) {
        const auto& s = states[k];
        if (s.piece->start + s.piece->size <= from) {
          cursor = k + 1;
          continue;
        }
        held += Held(s, std::max(from, s.piece->start), std::min(to, s.piece->start + s.piece->size));
      }
      if (held < to - from) {
        lost += to - from - held;
        if (badRecords++ < 20 || options.all)
          std::printf("  record #%zu claims %llu bytes from %llu present; no file holds %llu of them\n", i,
                      static_cast<unsigned long long>(to - from), static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to - from - held));
      }
    }
  }
  const bool ok = lost == 0;
  std::printf("%s: %s claimed present, %s of it missing in %zu records%s\n", ok ? "verified" : "FAILED",
              FormatBytes(claimed).c_str(), FormatBytes(lost).c_str(), badRecords,
              in.allPending ? " (allPending: nothing is claimed)" : "");
  return ok ? 0 : 1;
}

}  // namespace

Run AddVerify(CLI::App& app) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* c = app.add_subcommand("verify", "check that every piece file the index records claim present is there");
  c->add_option("ID", o->target.id, "content id whose description the module would read");
  AddTargetOptions(c, &o->target);
  c->add_flag("--all", o->all, "list every piece and every record that fails");
  return [o] { return RunVerify(*o); };
}

}  // namespace orvane_tool
