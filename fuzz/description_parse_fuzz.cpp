// Builds a content entry from arbitrary bytes as a description text. The text is a heap
// copy that ends exactly at its only NUL, so the address sanitizer catches any read
// past the terminator. Whatever the text, an entry either has length 0 and no pieces,
// or pieces that cover 0 to its length exactly once under usable names and folders.
// The report of a second parse agrees with the entry: a usable entry saw no dropped
// piece, and every piece it kept is one the report calls kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_text.h"
#include "description/content_entry.h"
#include "description/description_parser.h"
#include "description/piece_name_rules.h"

namespace {

using namespace orvane;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckFolder(const std::u16string& folder) {
  std::size_t from = 0;
  while (from < folder.size()) {
    std::size_t to = folder.find(u'\\', from);
    if (to == std::u16string::npos) to = folder.size();
    Check(IsUsablePathComponent(folder.data() + from, to - from));
    from = to + 1;
  }
  Check(folder.empty() || folder.back() != u'\\');
}

void CheckEntry(const ContentEntry& entry) {
  const std::uint64_t length = entry.length.load();
  if (length == 0) {
    Check(entry.pieces.empty());
    return;
  }
  Check(IsUsableContentFolder(entry.h) && IsUsableContentFolder(entry.p));
  std::uint64_t expected = 0;
  for (const PieceRecord& piece : entry.pieces) {
    Check(piece.start == expected && piece.size != 0);
    Check(IsUsablePathComponent(piece.name));
    CheckFolder(piece.folder);
    Check(FindPiece(entry, piece.start) == &piece);
    Check(FindPiece(entry, piece.start + piece.size - 1) == &piece);
    expected += piece.size;
  }
  Check(expected == length);
  Check(FindPiece(entry, length) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> text = orvane::fuzz::NulTerminatedCopy(data, size).text;

  const std::string header(32, '\0');
  std::unique_ptr<ContentEntry> entry = BuildContentEntry(text.get(), &header);
  Check(entry != nullptr);
  Check(entry->header == header);
  CheckEntry(*entry);

  std::unique_ptr<ContentEntry> reported = MakeEmptyEntry();
  ParseReport report;
  ParseDescription(*reported, text.get(), &report);
  Check(reported->length.load() == entry->length.load());
  if (reported->length.load() != 0) {
    std::size_t kept = 0;
    for (const ParseReport::Piece& piece : report.pieces) {
      Check(piece.verdict == ParseReport::KEPT);
      ++kept;
    }
    Check(kept == reported->pieces.size());
  }
  return 0;
}
