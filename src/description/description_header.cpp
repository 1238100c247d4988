// Reading the header's fields in place: which of the two record counts applies, the
// image's size and the text's length.
#include "description/description_header.h"

#include <cstring>

namespace orvane {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "header fields are read in host order");

template <class T>
T ReadField(const std::uint8_t* header, std::size_t at) {
  return header_field::Read<T>(header, at);
}

constexpr std::uint64_t FOUR_GIB = std::uint64_t(1) << 32;

}  // namespace

namespace {

bool ShortFormApplies(std::uint16_t recordCount16, std::uint64_t totalLength) {
  // The short count is the high half of the wide word, so the same bytes can mean two counts. Word
  // 0x00020005 holds short count 2: under 4 GiB that gives 2 records, but at 5 GiB, as 2 is not
  // over 128, the whole word gives 131077.
  return recordCount16 != 0 && (recordCount16 > 128 || totalLength < FOUR_GIB);
}

}  // namespace

std::uint32_t RecordCount(std::uint16_t recordCount16, std::uint32_t recordCount, std::uint64_t totalLength) {
  return ShortFormApplies(recordCount16, totalLength) ? recordCount16 : recordCount;
}

bool ShortRecordCountApplies(const std::uint8_t* header) {
  return ShortFormApplies(StoredRecordCount16(header), TotalLength(header));
}

std::uint16_t StoredRecordCount16(const std::uint8_t* header) {
  return ReadField<std::uint16_t>(header, HEADER_RECORD_COUNT16);
}

std::uint32_t StoredRecordCount32(const std::uint8_t* header) {
  return ReadField<std::uint32_t>(header, HEADER_RECORD_COUNT);
}

std::size_t HeaderImageSize(const std::uint8_t* header) {
  return DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * static_cast<std::size_t>(RecordCount(header));
}

std::uint32_t TextLength(const std::uint8_t* header) { return ReadField<std::uint32_t>(header, HEADER_TEXT_LENGTH); }

std::uint64_t AvailableLength(const std::uint8_t* header) {
  return ReadField<std::uint64_t>(header, HEADER_AVAILABLE_LENGTH);
}

std::uint8_t GetHeaderFlags(const std::uint8_t* header) { return ReadField<std::uint8_t>(header, HEADER_FLAGS); }

void SetHeaderFlags(std::uint8_t* header, std::uint8_t flags) {
  if (header != nullptr) header[HEADER_FLAGS] = flags;
}

// The index is not checked, so i must be below the record count. The length sits 12 bytes into its
// record: for i = 2 that is offset 32 + 64 + 12 = 108.
void SetIndexRecordPresentLength(std::uint8_t* header, std::size_t i, std::uint32_t presentLength) {
  if (header == nullptr) return;
  std::memcpy(header + DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * static_cast<std::size_t>(i) + 12, &presentLength,
              4);
}

void SetAllPending(std::uint8_t* header, bool allPending) {
  if (header == nullptr) return;
  header[HEADER_ALL_PENDING] = allPending ? 1 : 0;
}

void SetAvailableLength(std::uint8_t* header, std::uint64_t availableLength) {
  if (header == nullptr) return;
  std::memcpy(header + HEADER_AVAILABLE_LENGTH, &availableLength, sizeof availableLength);
}

}  // namespace orvane
