// A host's description image from arbitrary bytes: a header, the records its count rule
// announces (zeros where the input runs out of them), the plain text up to the input's
// first NUL, and a NUL. The image is a heap copy of exactly that size, so the address
// sanitizer catches a read past it. The entry built from it either is refused (length 0,
// no pieces) or has a header that agrees with its pieces, and then whether a piece needs
// writing is what adding up the present bytes the records claim of it says. Wherever
// the kept records ascend, the record search finds for every position what a plain
// walk over the records finds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "description/content_entry.h"
#include "description/description_header.h"
#include "description/header_agreement.h"
#include "pieces/index_records.h"

namespace {

using namespace orvane;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// More records than this are not built: the buffer would outgrow what one input is worth.
constexpr std::uint32_t MAX_RECORDS = 70000;

// The last record whose start is at or before `position` (the first when none is), by
// looking at every one.
std::size_t WalkIndexRecord(const std::string& header, std::uint32_t count, std::uint64_t position) {
  if (count == 0) return NO_INDEX_RECORD;
  std::size_t found = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (IndexRecordAt(header, i).start <= position) found = i;
  return found;
}

// Whether some byte of [start, start + size) is not claimed present, by adding up what
// each record claims of it (the records of a usable entry do not overlap).
bool WalkNeedsWrite(const std::string& header, std::uint32_t count, std::uint64_t start, std::uint64_t size) {
  const std::uint8_t* bytes = HeaderBytes(header);
  if (start + size > TotalLength(bytes) || AllPending(bytes)) return true;
  const std::uint64_t end = start + size;
  std::uint64_t present = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const IndexRecord r = IndexRecordAt(header, i);
    const std::uint64_t from = r.start > start ? r.start : start;
    const std::uint64_t presentEnd = r.start + r.PresentBytes();
    const std::uint64_t to = presentEnd < end ? presentEnd : end;
    if (to > from) present += to - from;
  }
  return present < size;
}

void CheckCountRule(const std::uint8_t* header) {
  const std::uint16_t w = StoredRecordCount16(header);
  const bool shortForm = w != 0 && (w > 128 || TotalLength(header) < (std::uint64_t(1) << 32));
  Check(ShortRecordCountApplies(header) == shortForm);
  Check(RecordCount(header) == (shortForm ? w : StoredRecordCount32(header)));
  Check(HeaderImageSize(header) == DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * std::size_t(RecordCount(header)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[DESCRIPTION_HEADER_SIZE] = {};
  std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  CheckCountRule(head);
  const std::uint32_t count = RecordCount(head);
  if (count > MAX_RECORDS) return 0;

  // The image: header and records from the input (zeros past its end), then its text.
  const std::size_t headerSize = HeaderImageSize(head);
  const std::size_t fromInput = size < headerSize ? size : headerSize;
  const std::uint8_t* text = data + fromInput;
  const std::size_t rest = size - fromInput;
  const void* nul = std::memchr(text, 0, rest);
  const std::size_t textLength = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text) : rest;
  std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[headerSize + textLength + 1]());
  std::memcpy(image.get(), data, fromInput);
  if (textLength != 0) std::memcpy(image.get() + headerSize, text, textLength);
  image[headerSize + textLength] = 0;

  std::unique_ptr<ContentEntry> entry = BuildContentEntryFromImage(image.get());
  Check(entry != nullptr);
  Check(image[HEADER_FLAGS] == 0);
  const std::uint64_t length = entry->describedLength;
  const std::string& header = entry->header;
  if (length == 0) {
    Check(entry->pieces.empty());
    Check(entry->fault.kind != OpenFaultKind::NONE);
  } else {
    const std::uint8_t* bytes = HeaderBytes(header);
    Check(header.size() == headerSize && std::memcmp(header.data(), image.get(), headerSize) == 0);
    Check(TotalLength(bytes) == length);
    Check(HeaderDisagreement(bytes, count, length).empty());
    Check(UsableRecordCount(header) == count);
    for (const PieceRecord& piece : entry->pieces)
      Check(PieceNeedsWrite(header, piece.start, piece.size) == WalkNeedsWrite(header, count, piece.start, piece.size));
  }
  if (header.empty()) return 0;

  // The search takes records that ascend by start, which a refused header need not:
  // it is held against the walk whenever they do (also under a text the parser
  // refused), and otherwise only kept inside the records.
  bool ascending = true;
  std::uint64_t reach = 0;
  std::vector<std::uint64_t> positions = {0, length, length - 1, ~std::uint64_t(0)};
  // Each walk looks at every record: the edges of at most about 64 of them are tried.
  const std::uint32_t step = count / 64 + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const IndexRecord r = IndexRecordAt(header, i);
    if (i > 0 && r.start < IndexRecordAt(header, i - 1).start) ascending = false;
    if (i % step == 0 || i + 1 == count)
      positions.insert(positions.end(),
                       {r.start, r.start - 1, r.start + r.size, r.start + r.size - 1, r.start + r.PresentBytes()});
    if (r.start + r.size > reach) reach = r.start + r.size;
  }
  for (const PieceRecord& piece : entry->pieces)
    positions.insert(positions.end(), {piece.start, piece.start + piece.size - 1});
  for (std::size_t at = 0; at + 8 <= textLength && at < 8 * 64; at += 8) {
    std::uint64_t position;
    std::memcpy(&position, text + at, 8);
    positions.push_back(reach == ~std::uint64_t(0) ? position : position % (reach + 1));
  }
  for (std::uint64_t position : positions) {
    if (ascending)
      Check(FindIndexRecord(header, position) == WalkIndexRecord(header, count, position));
    else
      Check(count == 0 || FindIndexRecord(header, position) < count);
  }
  return 0;
}
