// orvane info: decodes a description and says what, if anything, is wrong with it.
#include <CLI.hpp>

#include <memory>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "base/strings.h"
#include "commands.h"
#include "content_target.h"
#include "presence_picture.h"
#include "sizes.h"

namespace orvane_tool {

namespace {

// Reports on one resolved description, as text or as JSON, and turns an unusable one into a
// failing result. RunInfo resolves the target once and hands it to Json or PrintText, which only
// read the inspection stored in it. An inspection may have stopped early, so both take a group of
// fields only behind its flag: headerRead for counts and records, textRead for the cipher, entry
// with usable for folders and pieces. A new field belongs behind the flag of the stage that fills
// it. The all option affects the text form; JSON is complete without it.
struct InfoOptions {
  TargetOptions target;
  bool json = false;
  bool all = false;
};

// Shown and the two gap lines in PrintText must go on using the same pair of limits, or the number
// of items said to be left out would be wrong.
constexpr std::size_t SHOWN_HEAD = 6;
constexpr std::size_t SHOWN_TAIL = 2;

// Lists of up to 8 items show in full. Of 100 items, 0 to 5 and 98 to 99 are shown and 92 are left
// out. The count test comes first, because count - SHOWN_TAIL would wrap around for a count below
// 2.
bool Shown(std::size_t i, std::size_t count, bool all) {
  return all || count <= SHOWN_HEAD + SHOWN_TAIL || i < SHOWN_HEAD || i >= count - SHOWN_TAIL;
}

// The path is relative, so one text serves for both the h and the p folder.
std::string PiecePath(const orvane::PieceRecord& piece) {
  std::u16string path;
  orvane::AppendPiecePath(path, piece);
  return orvane::Utf16ToUtf8(path);
}

// The pieces' length when the module would open the content, else the header's.
std::uint64_t PresenceLength(const Inspection& in) {
  return in.usable && in.entry ? in.entry->describedLength : in.totalLength;
}

nlohmann::ordered_json Json(const Target& target) {
  const Inspection& in = target.inspection;
  nlohmann::ordered_json out;
  out["file"] = in.source;
  out["id"] = target.idText;
  out["usable"] = in.usable;
  out["moduleOpens"] = in.moduleOpens;
  if (!in.fault.empty()) out["fault"] = in.fault;
  out["warnings"] = in.warnings;
  if (in.headerRead) {
    out["header"] = {{"totalLength", in.totalLength},
                     {"availableLength", in.availableLength},
                     {"allPending", in.allPending},
                     {"textLength", in.textLength},
                     {"recordCount16", in.recordCount16},
                     {"recordCount32", in.recordCount32},
                     {"records", in.records},
                     {"countForm", in.countForm}};
    out["records"] = nlohmann::json::array();
    for (const auto& r : in.indexRecords)
      out["records"].push_back({{"start", r.start}, {"size", r.size}, {"present", r.presentLength}});
    out["claimedPresent"] = in.ClaimedPresent();
    out["presence"] = PresencePicture(in.indexRecords, in.allPending, PresenceLength(in), ASCII_PRESENCE);
  }
  if (in.textRead) out["enciphered"] = in.enciphered;
  if (in.entry && in.moduleOpens) {
    out["length"] = in.entry->describedLength;
    out["h"] = orvane::Utf16ToUtf8(in.entry->h);
    out["p"] = orvane::Utf16ToUtf8(in.entry->p);
    out["pieces"] = nlohmann::json::array();
    for (const auto& piece : in.entry->pieces)
      out["pieces"].push_back({{"start", piece.start},
                               {"size", piece.size},
                               {"path", PiecePath(piece)},
                               {"time", piece.time},
                               {"attributes", piece.attributes}});
  }
  return out;
}

void PrintText(const Target& target, bool all) {
  const Inspection& in = target.inspection;
  if (in.fileFound)
    std::printf("file        %s (%llu bytes)\n", in.source.c_str(), static_cast<unsigned long long>(in.fileSize));
  else
    std::printf("file        %s (missing)\n", in.source.c_str());
  std::printf("id          %s\n", target.idText.c_str());
  if (in.headerRead) {
    std::printf("length      %llu (%s) by the header; available %llu; allPending %s\n",
                static_cast<unsigned long long>(in.totalLength), FormatBytes(in.totalLength).c_str(),
                static_cast<unsigned long long>(in.availableLength), in.allPending ? "yes" : "no");
    std::printf("records     %u, %s (16-bit %u, 32-bit %u)\n", in.records, in.countForm.c_str(), in.recordCount16,
                in.recordCount32);
    for (std::size_t i = 0; i < in.indexRecords.size(); ++i) {
      if (!Shown(i, in.indexRecords.size(), all)) {
        if (i == SHOWN_HEAD) std::printf("  ... %zu more ...\n", in.indexRecords.size() - SHOWN_HEAD - SHOWN_TAIL);
        continue;
      }
      const auto& r = in.indexRecords[i];
      std::printf("  #%-6zu start %-12llu size %-10u present %u\n", i, static_cast<unsigned long long>(r.start), r.size,
                  r.presentLength);
    }
    std::printf("present     %s claimed present%s\n", FormatBytes(in.ClaimedPresent()).c_str(),
                in.allPending ? " (allPending: nothing counts as present)" : "");
    const PresenceGlyphs& glyphs = ConsolePresence();
    std::printf("presence    [%s] %s: %s present, %s partly, %s pending\n",
                PresencePicture(in.indexRecords, in.allPending, PresenceLength(in), glyphs).c_str(),
                FormatBytes(PresenceLength(in)).c_str(), glyphs.present, glyphs.partly, glyphs.pending);
  }
  if (in.textRead)
    std::printf("text        %u bytes, %s\n", in.textLength, in.enciphered ? "enciphered (RC4)" : "plain");
  if (in.entry && in.moduleOpens) {
    const auto& e = *in.entry;
    std::printf("h folder    %s\n", orvane::Utf16ToUtf8(e.h).c_str());
    std::printf("p folder    %s%s\n", orvane::Utf16ToUtf8(e.p).c_str(), e.p == e.h ? " (the h folder)" : "");
    std::printf("pieces      %zu, %s\n", e.pieces.size(), FormatBytes(e.describedLength).c_str());
    std::size_t i = 0;
    for (const auto& piece : e.pieces) {
      if (Shown(i, e.pieces.size(), all)) {
        std::printf("  %-12llu %-10llu %s\n", static_cast<unsigned long long>(piece.start),
                    static_cast<unsigned long long>(piece.size), PiecePath(piece).c_str());
      } else if (i == SHOWN_HEAD) {
        std::printf("  ... %zu more (--all lists every one) ...\n", e.pieces.size() - SHOWN_HEAD - SHOWN_TAIL);
      }
      ++i;
    }
  }
  for (const auto& w : in.warnings) std::printf("warning     %s\n", w.c_str());
  if (in.usable)
    std::printf("verdict     usable: the module opens this content of %s\n",
                FormatBytes(in.entry->describedLength).c_str());
  else if (in.moduleOpens)
    std::printf("verdict     NOT USABLE: %s (the module refuses it at open: its reads would not match its length)\n",
                in.fault.c_str());
  else
    std::printf("verdict     REFUSED: %s\n", in.fault.c_str());
}

int RunInfo(const InfoOptions& options) {
  Target target;
  std::string problem;
  if (!CheckTargetOptions(options.target, &problem)) return FailUsage(problem);
  if (!ResolveTarget(options.target, &target, &problem)) return Fail(problem);
  if (options.json) {
    std::printf("%s\n", Json(target).dump(2).c_str());
  } else {
    PrintText(target, options.all);
  }
  if (!target.inspection.usable) {
    return Fail(target.inspection.Problem());
  }
  return 0;
}

}  // namespace

Run AddInfo(CLI::App& app) {
  // The parser keeps references to these fields and fills them after this function has returned.
  // The shared pointer held by the lambda keeps them alive until the command runs.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand("info",
                                         "decode a description: header, records, folders, pieces, and "
                                         "what is wrong with it");
  command->add_option("ID", options->target.id, "content id whose description the module would read");
  // Fills the same TargetOptions as the positional ID, so both ways of naming a description end in
  // one ResolveTarget call.
  AddTargetOptions(command, &options->target);
  command->add_flag("--json", options->json, "print JSON for scripts");
  command->add_flag("--all", options->all, "list every record and piece");
  return [options] { return RunInfo(*options); };
}

}  // namespace orvane_tool
