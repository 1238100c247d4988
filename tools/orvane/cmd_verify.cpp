// orvane verify: walks every piece of a content: is its file where reads look (h, then
// p), at its size, and can every byte the index records claim present be read (and,
// with --against, is every byte the local file's). Pieces the records leave pending are
// counted. Pieces claimed present are held against their checksums in the manifest
// beside the description, when there is one. The exit code tells complete, incomplete
// and damaged apart.
#include <CLI.hpp>

#include <memory>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "content_target.h"
#include "local_files.h"
#include "piece_scan.h"
#include "sizes.h"
#include "store_scan.h"
#include "target_lock.h"
#include "verify_sums.h"

namespace orvane_tool {

namespace {

// Up to this many pieces are all listed; above it only those with a problem.
constexpr std::size_t SHOWN_PIECES = 16;
// Caps two printed lists separately: problem pieces when the full list is off, and failing
// records. The --all flag lifts both caps, and the JSON output is not subject to them.
constexpr std::size_t SHOWN_PROBLEMS = 20;

struct VerifyOptions {
  TargetOptions target;
  std::string against;
  bool all = false;
  bool update = false;
  bool json = false;
  bool noWait = false;
};

// What reading a piece's file found.
struct ReadFinding {
  bool unreadable = false;
  std::uint64_t unreadableAt = 0;  // content offset of the first byte that could not be read
  std::string reason;
  std::uint64_t differing = 0;  // bytes unlike the local file's
  // The part of differing that the index records claim present. Only these bytes count as damage;
  // a differing pending byte just keeps the content from being complete.
  std::uint64_t differingClaimed = 0;
  // Starts at the largest value so that std::min can fold in each offset; it means something only
  // while differing is above zero.
  std::uint64_t firstDifference = UINT64_MAX;
};

struct Against {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
};

// Reads the bytes the file holds of its piece; compares them with `against` when open
// and passes them to `hasher` when given.
ReadFinding ReadPiece(const PieceFinding& f, Against& against, PieceHasher* hasher) {
  ReadFinding r;
  std::FILE* file = OpenLocal(f.file, "rb");
  if (!file) {
    r.unreadable = true;
    r.unreadableAt = f.piece->start;
    r.reason = std::strerror(errno);
    return r;
  }
  const std::uint64_t held = std::min(f.fileSize, f.piece->size);
  std::vector<unsigned char> buffer(1 << 20), local(against.file ? buffer.size() : 0);
  bool againstAt = against.file && f.piece->start <= against.size;
#ifdef _WIN32
  if (againstAt) againstAt = _fseeki64(against.file, static_cast<long long>(f.piece->start), SEEK_SET) == 0;
#else
  if (againstAt) againstAt = fseeko(against.file, static_cast<off_t>(f.piece->start), SEEK_SET) == 0;
#endif
  std::uint64_t done = 0;
  while (done < held) {
    const auto ask = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), held - done));
    const std::size_t n = std::fread(buffer.data(), 1, ask, file);
    if (n < ask) {
      r.unreadable = true;
      r.unreadableAt = f.piece->start + done + n;
      r.reason = std::ferror(file) ? std::strerror(errno) : "the file ended early";
    }
    if (hasher) hasher->Update(buffer.data(), n);
    if (against.file) {
      const std::size_t m = againstAt ? std::fread(local.data(), 1, n, against.file) : 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (i < m && local[i] == buffer[i]) continue;
        const std::uint64_t at = f.piece->start + done + i;
        ++r.differing;
        r.firstDifference = std::min(r.firstDifference, at);
        if (f.ClaimedIn(at, at + 1)) ++r.differingClaimed;
      }
    }
    done += n;
    if (r.unreadable) break;
  }
  std::fclose(file);
  // Bytes a short file lacks are unlike the local file's, where it has them.
  const std::uint64_t lackFrom = f.piece->start + done, lackTo = std::min(f.piece->start + f.piece->size, against.size);
  if (against.file && lackTo > lackFrom) {
    r.differing += lackTo - lackFrom;
    r.firstDifference = std::min(r.firstDifference, lackFrom);
    r.differingClaimed += f.ClaimedIn(lackFrom, lackTo);
  }
  return r;
}

// Builds the text in layers: a read failure replaces the scan's verdict, a difference is appended
// to whichever stands, and the damaged or pending suffix follows only for a missing, short or
// unreadable piece.
std::string PieceVerdict(const PieceFinding& f, const ReadFinding& r) {
  std::string verdict = Verdict(f);
  if (r.unreadable) verdict = "unreadable at " + std::to_string(r.unreadableAt) + ": " + r.reason;
  if (r.differing)
    verdict += "; " + std::to_string(r.differing) + " bytes differ from the local file, the first at " +
               std::to_string(r.firstDifference);
  if (f.Missing() || f.Short() || r.unreadable) {
    const std::uint64_t beyond = f.ClaimedBeyondFile();
    // Claimed bytes can be lost past the end of the file or from the unreadable offset on. Either
    // makes the piece damaged; otherwise the loss touches only pending bytes.
    if (beyond > 0 || (r.unreadable && f.ClaimedIn(r.unreadableAt, f.piece->start + f.piece->size) > 0))
      verdict += " (claimed present: damaged)";
    else
      verdict += " (pending)";
  }
  return verdict;
}

int RunVerify(const VerifyOptions& options) {
  ContentLock lock;
  std::string problem;
  if (!CheckTargetOptions(options.target, &problem)) return FailUsage(problem);
  const ContentLock::Mode mode = options.update ? ContentLock::EXCLUSIVE : ContentLock::SHARED;
  if (!LockTarget(options.target, mode, options.noWait, &lock, &problem)) return Fail(problem);
  Target target;
  if (!ResolveTarget(options.target, &target, &problem)) return Fail(problem);
  const Inspection& in = target.inspection;
  if (!in.usable && in.moduleOpens) {
    // The module would open it, but its length, records and pieces describe different bytes.
    if (options.json)
      std::printf("%s\n", nlohmann::ordered_json{{"id", target.idText},
                                                 {"description", in.source},
                                                 {"verdict", "damaged"},
                                                 {"exitCode", 4},
                                                 {"fault", in.fault}}
                              .dump(2)
                              .c_str());
    else
      std::printf("FAILED: damaged description: %s\n", in.Problem().c_str());
    return 4;
  }
  if (!in.usable) return Fail(in.Problem());
  const orvane::ContentEntry& entry = *in.entry;
  Against against;
  if (!options.against.empty()) {
    if (!LocalFileSize(options.against, &against.size)) return Fail("--against: no such file " + options.against);
    against.file = OpenLocal(options.against, "rb");
    if (!against.file) return Fail("cannot open " + options.against + ": " + std::strerror(errno));
  }
  const std::string h = LocalPath(entry.h), p = LocalPath(entry.p);
  const PieceScan scan = ScanPieces(in);
  VerifySums sums(in, options.update);
  std::size_t index = 0;
  if (!options.json)
    std::printf("content %s, %s in %zu pieces\n  h %s\n  p %s\n", target.idText.c_str(),
                FormatBytes(scan.length).c_str(), scan.pieces.size(), h.c_str(), p.c_str());

  nlohmann::ordered_json problems = nlohmann::json::array();
  std::size_t unreadable = 0, damagedPieces = 0, pendingPieces = 0, printed = 0;
  std::uint64_t differing = 0, differingClaimed = 0, lostClaimed = 0;
  const bool listAll = options.all || scan.pieces.size() <= SHOWN_PIECES;
  for (const PieceFinding& f : scan.pieces) {
    const std::size_t i = index++;
    Against& reader = against;
    ReadFinding r;
    PieceHasher* hasher = sums.Before(f, i);
    if (!f.Missing()) r = ReadPiece(f, reader, hasher);
    const SumVerdict sum = sums.After(f, i, !f.Missing() && !f.Short() && !r.unreadable);
    const bool sumFails = sum == SumVerdict::DIFFERS || sum == SumVerdict::STALE;
    if (against.file && f.Missing()) {
      // Every byte of a missing piece differs from the local file.
      r.differing = std::min(f.piece->size, against.size > f.piece->start ? against.size - f.piece->start : 0);
      if (r.differing) r.firstDifference = f.piece->start;
      r.differingClaimed = f.claimed;
    }
    const std::uint64_t lostHere =
        f.ClaimedBeyondFile() + (r.unreadable ? f.ClaimedIn(r.unreadableAt, f.piece->start + f.piece->size) : 0);
    const bool problemPiece = f.Missing() || f.Short() || r.unreadable || r.differing > 0 || sumFails;
    unreadable += r.unreadable;
    differing += r.differing;
    differingClaimed += r.differingClaimed;
    lostClaimed += lostHere;
    if (lostHere > 0 || r.differingClaimed > 0 || sum == SumVerdict::DIFFERS)
      ++damagedPieces;
    else if (f.claimed < f.piece->size || f.Missing() || f.Short())
      ++pendingPieces;
    std::string verdict = PieceVerdict(f, r);
    if (sumFails) verdict += "; " + sums.Text(sum, i);
    if (problemPiece) {
      const std::string where = f.Missing() ? "" : f.file;
      problems.push_back({{"piece", f.relative},
                          {"start", f.piece->start},
                          {"size", f.piece->size},
                          {"folder", f.folder},
                          {"file", where},
                          {"fileSize", f.fileSize},
                          {"claimedPresent", f.claimed},
                          {"checksum", SumVerdictName(sum)},
                          {"verdict", verdict}});
    }
    if (!options.json && (listAll || (problemPiece && printed < SHOWN_PROBLEMS))) {
      std::printf("  %-4s %-40s %12llu  %s\n", f.folder.empty() ? "-" : f.folder.c_str(), f.relative.c_str(),
                  static_cast<unsigned long long>(f.piece->size), verdict.c_str());
      if (!listAll) ++printed;
    }
  }
  if (against.file) {
    if (against.size > scan.length) differing += against.size - scan.length;
    std::fclose(against.file);
  }
  if (!options.json) {
    std::printf("pieces: %zu in h, %zu in p, %zu missing, %zu short", scan.inH, scan.inP, scan.missing,
                scan.shortFiles);
    std::printf(unreadable ? ", %zu unreadable\n" : "\n", unreadable);
  }
  if (!sums.Write(&problem)) return Fail(problem);
  if (!options.json) std::printf("%s\n", sums.Line().c_str());

  // The records whose claim is not held, in the records' own terms.
  nlohmann::ordered_json badRecords = nlohmann::json::array();
  std::size_t badRecordCount = 0;
  if (!in.allPending && lostClaimed > 0) {
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < in.indexRecords.size(); ++i) {
      const auto& rec = in.indexRecords[i];
      const std::uint64_t from = rec.start, to = std::min<std::uint64_t>(rec.start + rec.PresentBytes(), scan.length);
      if (to <= from) continue;
      while (cursor > 0 && scan.pieces[cursor].piece->start > from) --cursor;
      std::uint64_t held = 0;
      for (std::size_t k = cursor; k < scan.pieces.size() && scan.pieces[k].piece->start < to; ++k) {
        const PieceFinding& f = scan.pieces[k];
        const std::uint64_t pieceEnd = f.piece->start + f.piece->size;
        if (pieceEnd <= from) {
          cursor = k + 1;
          continue;
        }
        if (f.Missing()) continue;
        const std::uint64_t fileEnd = f.piece->start + std::min(f.fileSize, f.piece->size);
        const std::uint64_t a = std::max(from, f.piece->start), b = std::min(to, fileEnd);
        if (b > a) held += b - a;
      }
      if (held < to - from) {
        ++badRecordCount;
        badRecords.push_back({{"record", i}, {"start", from}, {"claimed", to - from}, {"missing", to - from - held}});
        if (!options.json && (badRecordCount <= SHOWN_PROBLEMS || options.all))
          std::printf("  record #%zu claims %llu bytes from %llu present; no file holds %llu of them\n", i,
                      static_cast<unsigned long long>(to - from), static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to - from - held));
      }
    }
  }

  // Another description's writes land in a shared file, so what it holds is not this content's to trust.
  const std::vector<SharedPieceFile> shared = SharedWithStore(in);
  for (std::size_t i = 0; !options.json && i < shared.size() && (options.all || i < SHOWN_PROBLEMS); ++i)
    std::printf("  shared %s: also named by %s\n", shared[i].path.c_str(), OtherIds(shared[i]).c_str());
  const bool damaged = lostClaimed > 0 || differingClaimed > 0 || sums.Damaged() || !shared.empty();
  const bool stale = !damaged && sums.Stale();
  const bool complete = !damaged && !stale && !in.allPending && scan.claimed == scan.length && scan.missing == 0 &&
                        scan.shortFiles == 0 && unreadable == 0 && differing == 0;
  const int code = damaged || stale ? 4 : complete ? 0 : 3;
  const char* verdict = damaged ? "damaged" : stale ? "stale" : complete ? "complete" : "incomplete";
  if (options.json) {
    nlohmann::ordered_json out;
    out["id"] = target.idText;
    out["description"] = in.source;
    out["length"] = scan.length;
    out["h"] = h;
    out["p"] = p;
    out["pieces"] = scan.pieces.size();
    out["inH"] = scan.inH;
    out["inP"] = scan.inP;
    out["missing"] = scan.missing;
    out["short"] = scan.shortFiles;
    out["unreadable"] = unreadable;
    out["allPending"] = in.allPending;
    out["claimedPresent"] = scan.claimed;
    out["claimedMissing"] = lostClaimed;
    out["pendingBytes"] = scan.length - scan.claimed;
    out["pendingPieces"] = pendingPieces;
    out["damagedPieces"] = damagedPieces;
    if (!options.against.empty()) {
      out["against"] = options.against;
      out["differingBytes"] = differing;
      out["differingClaimedBytes"] = differingClaimed;
    }
    sums.AddJson(out);
    out["verdict"] = verdict;
    out["exitCode"] = code;
    out["problems"] = problems;
    out["records"] = badRecords;
    out["sharedPieceFiles"] = nlohmann::json::array();
    for (const auto& f : shared) out["sharedPieceFiles"].push_back({{"path", f.path}, {"others", f.others}});
    std::printf("%s\n", out.dump(2).c_str());
    return code;
  }
  const std::string same = options.against.empty() ? std::string()
                           : differing == 0
                               ? ", every byte as in " + options.against
                               : "; " + std::to_string(differing) + " bytes differ from " + options.against;
  if (!shared.empty() && lostClaimed == 0 && differingClaimed == 0 && !sums.Damaged()) {
    std::printf(
        "FAILED: %zu piece file%s shared with other descriptions; what %s cannot be trusted as this content's%s\n",
        shared.size(), shared.size() == 1 ? "" : "s", shared.size() == 1 ? "it holds" : "they hold", same.c_str());
  } else if ((damaged || stale) && lostClaimed == 0 && differingClaimed == 0) {
    std::printf("%s\n", sums.Failure().c_str());
  } else if (damaged) {
    std::printf("FAILED: damaged: %s claimed present, %s of it missing in %zu record%s (%zu piece%s)%s%s\n",
                FormatBytes(scan.claimed).c_str(), FormatBytes(lostClaimed).c_str(), badRecordCount,
                badRecordCount == 1 ? "" : "s", damagedPieces, damagedPieces == 1 ? "" : "s",
                differingClaimed
                    ? (", " + std::to_string(differingClaimed) + " claimed bytes unlike the local file").c_str()
                    : "",
                same.c_str());
  } else if (complete) {
    std::printf("complete: %s in %zu pieces, every byte claimed present and readable%s\n",
                FormatBytes(scan.length).c_str(), scan.pieces.size(), same.c_str());
  } else {
    std::printf(
        "incomplete: %s of %s claimed present, %s pending in %zu pieces%s; nothing claimed present is "
        "missing%s\n",
        FormatBytes(scan.claimed).c_str(), FormatBytes(scan.length).c_str(),
        FormatBytes(scan.length - scan.claimed).c_str(), pendingPieces,
        in.allPending ? " (allPending: nothing is claimed)" : "", same.c_str());
  }
  return code;
}

}  // namespace

Run AddVerify(CLI::App& app) {
  auto o = std::make_shared<VerifyOptions>();
  CLI::App* c = app.add_subcommand(
      "verify",
      "check every piece: its file where reads look (h, then p), its size, every byte claimed present readable.\n"
      "Exit 0: complete and readable; 3: incomplete, nothing claimed present is missing; 4: damaged (claimed\n"
      "bytes missing, short or unreadable, or unlike --against or their checksums; or a checksum stale: the piece\n"
      "changed after it was taken); 1: could not check");
  c->add_option("ID", o->target.id, "content id whose description the module would read");
  AddTargetOptions(c, &o->target);
  c->add_option("--against", o->against, "also compare every byte with this local file");
  c->add_flag("--all", o->all, "list every piece and every record that fails");
  c->add_flag("--update", o->update,
              "take the checksums of the pieces claimed present as they are stored now and rewrite the manifest "
              "beside the description (after a host wrote the content itself)");
  c->add_flag("--json", o->json, "print one JSON object (fields in docs/tool.md)");
  c->add_flag("--no-wait", o->noWait, "fail at once when another orvane holds the content's lock");
  return [o] { return RunVerify(*o); };
}

}  // namespace orvane_tool
