// Builds a content entry from arbitrary bytes as a description text. The text is a heap
// copy that ends exactly at its only NUL, so the address sanitizer catches any read
// past the terminator. Whatever the text, an entry either has length 0 and no pieces,
// or pieces that cover 0 to its length exactly once under usable names and folders.
// The report of a second parse agrees with the entry: a usable entry saw no dropped
// piece, and every piece it kept is one the report calls kept. Every piece tag that the
// one-walk reader takes ends where the scanner ends it and reads as the attribute
// reader reads it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/xml_scan.h"
#include "base/xml_tag.h"
#include "description/content_entry.h"
#include "description/description_attributes.h"
#include "description/description_parser.h"
#include "description/piece_name_rules.h"
#include "fuzz_text.h"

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
  const std::uint64_t length = entry.describedLength;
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

void CheckSame(const ScannedAttributes& a, const ScannedAttributes& b) {
  Check(a.name == b.name && a.nameLength == b.nameLength && a.o == b.o && a.s == b.s && a.t == b.t && a.a == b.a &&
        a.x == b.x && a.m == b.m && a.mLength == b.mLength && a.unread == b.unread);
}

// Start events of the plain scan (no tag reader): each "f " tag read again in one walk.
std::int32_t CheckOneWalk(std::uint32_t event, const char* data, std::size_t length, void**, void* user) {
  if (event != XML_EVENT_START || length < 2 || data[0] != 'f' || data[1] != ' ') return 0;
  const char* const end = static_cast<const char*>(user);
  ScannedAttributes oneWalk;
  const char* tagEnd = ReadPieceTag(data + 1, end, &oneWalk);
  if (tagEnd == nullptr) return 0;
  Check(tagEnd == data + length);
  CheckSame(oneWalk, ScanAttributes(data + 1, length - 1, true));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> text = orvane::fuzz::NulTerminatedCopy(data, size).text;

  std::unique_ptr<ContentEntry> reported = MakeEmptyEntry();
  ParseReport report;
  ParseDescription(*reported, text.get(), &report);

  // A header of no records whose length is the pieces' own, so that the entry is
  // refused only for what its text says.
  std::string header(32, '\0');
  const std::uint64_t length = reported->describedLength;
  std::memcpy(&header[0], &length, sizeof length);
  std::unique_ptr<ContentEntry> entry = BuildContentEntry(text.get(), &header);
  Check(entry != nullptr);
  Check(entry->header == header);
  CheckEntry(*entry);
  Check(reported->describedLength == entry->describedLength);
  if (reported->describedLength != 0) {
    std::size_t kept = 0;
    for (const ParseReport::Piece& piece : report.pieces) {
      Check(piece.verdict == ParseReport::KEPT);
      ++kept;
    }
    Check(kept == reported->pieces.size());
  }
  void* context = nullptr;
  XmlScan(text.get(), &context, &CheckOneWalk, const_cast<char*>(text.get() + std::strlen(text.get())));
  return 0;
}
