// Building an entry from a description's text and header image (refusing one whose
// header disagrees with its pieces), and finding the piece that holds a position.
#include "description/content_entry.h"

#include <new>

#include "description/description_parser.h"
#include "description/header_agreement.h"
#include "description/parse_fault.h"
#include "os/os.h"

namespace orvane {

namespace {

// Keeps exactly the header and the records it announces; an image too short for its
// own count cannot be searched safely, so that content is made unusable.
void TakeHeader(ContentEntry& entry, const std::uint8_t* image, std::size_t available) {
  // The fixed size is tested first because HeaderImageSize reads count fields near the end of
  // those 32 bytes. A header announcing 3 records needs 32 * 4 = 128 bytes, so a 100-byte image is
  // refused.
  if (available < DESCRIPTION_HEADER_SIZE || available < HeaderImageSize(image)) {
    entry.describedLength = 0;
    entry.pieces.clear();
    entry.fault = {OpenFaultKind::DESCRIPTION_REFUSED, err::INVALID_DATA, u"",
                   "description refused: the header announces more index records than it holds"};
    return;
  }
  KeepHeaderImage(entry, std::string(reinterpret_cast<const char*>(image), HeaderImageSize(image)));
}

// A header whose length or records disagree with the pieces would have reads end short
// of the reported length with success (or never reach bytes it claims): refused.
void RefuseDisagreement(ContentEntry& entry) {
  if (entry.describedLength == 0 || entry.header.empty()) return;
  const std::uint8_t* header = HeaderBytes(entry.header);
  std::string reason = HeaderDisagreement(header, RecordCount(header), entry.describedLength);
  if (reason.empty()) return;
  entry.describedLength = 0;
  entry.pieces.clear();
  entry.fault = {OpenFaultKind::DESCRIPTION_REFUSED, err::INVALID_DATA, u"", "description refused: " + reason};
}

// The reason of a refused text, from a second parse that reports: only a failed open
// pays for it.
void ExplainRefusal(ContentEntry& entry, const char* text) {
  if (entry.describedLength != 0 || entry.fault.kind != OpenFaultKind::NONE) return;
  entry.fault.kind = OpenFaultKind::DESCRIPTION_REFUSED;
  entry.fault.code = err::INVALID_DATA;
  try {
    ContentEntry scratch;
    ParseReport report;
    ParseDescription(scratch, text, &report);
    entry.fault.reason = "description refused: " + ParseFaultText(report);
  } catch (const std::bad_alloc&) {
    entry.fault.reason.clear();  // the line then names the kind alone
  }
}

}  // namespace

void KeepHeaderImage(ContentEntry& entry, std::string&& image) {
  entry.header = std::move(image);
  SetHeaderFlags(HeaderBytes(entry.header), 0);
  entry.runtime.availableLength.store(AvailableLength(HeaderBytes(entry.header)), std::memory_order_relaxed);
}

std::unique_ptr<ContentEntry> BuildContentEntry(const char* text, const std::string* headerImage) {
  try {
    std::unique_ptr<ContentEntry> entry(new ContentEntry());
    const bool sized = headerImage != nullptr && headerImage->size() >= DESCRIPTION_HEADER_SIZE;
    ParseDescription(*entry, text, nullptr, sized ? RecordCount(HeaderBytes(*headerImage)) : 0);
    if (headerImage != nullptr) TakeHeader(*entry, HeaderBytes(*headerImage), headerImage->size());
    RefuseDisagreement(*entry);
    ExplainRefusal(*entry, text);
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ContentEntry> BuildContentEntry(const char* text, std::string&& headerImage) {
  const bool exact =
      headerImage.size() >= DESCRIPTION_HEADER_SIZE && headerImage.size() == HeaderImageSize(HeaderBytes(headerImage));
  if (!exact) return BuildContentEntry(text, &headerImage);
  try {
    std::unique_ptr<ContentEntry> entry(new ContentEntry());
    ParseDescription(*entry, text, nullptr, RecordCount(HeaderBytes(headerImage)));
    KeepHeaderImage(*entry, std::move(headerImage));
    RefuseDisagreement(*entry);
    ExplainRefusal(*entry, text);
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ContentEntry> BuildContentEntryFromImage(std::uint8_t* image) {
  SetHeaderFlags(image, 0);
  const std::size_t headerSize = HeaderImageSize(image);
  try {
    std::unique_ptr<ContentEntry> entry(new ContentEntry());
    const char* text = reinterpret_cast<const char*>(image) + headerSize;
    ParseDescription(*entry, text, nullptr, RecordCount(image));
    TakeHeader(*entry, image, headerSize);
    RefuseDisagreement(*entry);
    ExplainRefusal(*entry, text);
    return entry;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ContentEntry> MakeEmptyEntry() {
  return std::unique_ptr<ContentEntry>(new (std::nothrow) ContentEntry());
}

bool InsertPiece(PieceMap& pieces, PieceRecord&& record) {
  // The first piece not wholly before the new one is the only one it could overlap.
  auto next = pieces.lower_bound(record);
  // Touching ranges are kept: with a piece at 100, a new one at 50 of size 50 goes in, while size
  // 51 is dropped.
  if (next != pieces.end() && next->start < record.start + record.size) return false;
  pieces.emplace_hint(next, std::move(record));
  return true;
}

PieceMap::const_iterator FindPieceIterator(const ContentEntry& entry, std::uint64_t position) {
  auto it = entry.pieces.lower_bound(PieceRange{position, 1});
  // In a gap the search lands on the next piece: with pieces at 0-99 and 200-299, position 150
  // finds the one at 200, and its start rules it out.
  if (it == entry.pieces.end() || it->start > position) return entry.pieces.end();
  return it;
}

const PieceRecord* FindPiece(const ContentEntry& entry, std::uint64_t position) {
  auto it = FindPieceIterator(entry, position);
  return it == entry.pieces.end() ? nullptr : &*it;
}

void AppendPiecePath(std::u16string& text, const PieceRecord& piece) {
  if (!piece.folder.empty()) {
    text += piece.folder.Path();
    text += u'\\';
  }
  text += piece.name.View();
}

}  // namespace orvane
