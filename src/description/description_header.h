// The layout shared by description files and host images: a 32-byte header, N
// 32-byte index records, then the XML text. Accessors read the header image in place;
// a null header (an entry without one) reads as zeros and ignores writes. An entry's
// image is written only while the entry is built (byte 18); what the module learns
// later lives in the entry's runtime part (content_runtime.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvane {

// Every read looks at several fields, so the plain ones are read here, inline.
namespace header_field {
template <class T>
T Read(const std::uint8_t* header, std::size_t at) {
  if (header == nullptr) return 0;
  T value;
  std::memcpy(&value, header + at, sizeof value);
  return value;
}
}  // namespace header_field

constexpr std::size_t DESCRIPTION_HEADER_SIZE = 32;
constexpr std::size_t INDEX_RECORD_SIZE = 32;

// Offsets inside the header.
constexpr std::size_t HEADER_TOTAL_LENGTH = 0;      // u64
constexpr std::size_t HEADER_AVAILABLE_LENGTH = 8;  // u64; the reads go by a runtime copy
constexpr std::size_t HEADER_FLAGS = 18;            // u8, set to 0 in every header the module keeps
constexpr std::size_t HEADER_ALL_PENDING = 19;      // u8
constexpr std::size_t HEADER_TEXT_LENGTH = 24;      // u32
constexpr std::size_t HEADER_RECORD_COUNT = 28;     // u32 (wide form)
constexpr std::size_t HEADER_RECORD_COUNT16 = 30;   // u16 (short form; high half of the wide one)

// The number of index records a header announces. The short 16-bit count wins when it
// is non-zero and either large (over 128) or the content is under 4 GiB; otherwise the
// whole 32-bit word counts. Every reader of a header goes through this rule.
std::uint32_t RecordCount(std::uint16_t recordCount16, std::uint32_t recordCount, std::uint64_t totalLength);
inline std::uint32_t RecordCount(const std::uint8_t* header);
// Whether RecordCount takes the short 16-bit count of this header.
bool ShortRecordCountApplies(const std::uint8_t* header);
// The two count fields as stored.
std::uint16_t StoredRecordCount16(const std::uint8_t* header);
std::uint32_t StoredRecordCount32(const std::uint8_t* header);

// Bytes of header and records, 32 * (N + 1). The rule bounds N, so this is at most
// about 258 MiB and fits a 32-bit size.
std::size_t HeaderImageSize(const std::uint8_t* header);

inline std::uint64_t TotalLength(const std::uint8_t* header) {
  return header_field::Read<std::uint64_t>(header, HEADER_TOTAL_LENGTH);
}
std::uint32_t TextLength(const std::uint8_t* header);
inline bool AllPending(const std::uint8_t* header) {
  return header_field::Read<std::uint8_t>(header, HEADER_ALL_PENDING) != 0;
}

// The available length as stored. An entry's reads go by `runtime.availableLength`,
// which starts from this value and moves without touching the image.
std::uint64_t AvailableLength(const std::uint8_t* header);
// Byte 18, whatever a file or a host's image holds there, is set to 0 when an entry is
// built and stays so; what the module finds at run time lives in the entry's runtime part.
std::uint8_t GetHeaderFlags(const std::uint8_t* header);
void SetHeaderFlags(std::uint8_t* header, std::uint8_t flags);

// One index record, decoded. Records are ascending by `start`.
struct IndexRecord {
  std::uint64_t start = 0;
  std::uint32_t size = 0;
  std::uint32_t presentLength = 0;  // leading bytes present as stored; complete when equal to `size`

  // The leading bytes present, bounded by the record's size: what reads and writes go by
  // (only a file check looks at a stored length that claims more).
  std::uint32_t PresentBytes() const { return presentLength < size ? presentLength : size; }
};

// Record i of a header image, as stored; i must be below RecordCount(header).
inline IndexRecord IndexRecordAt(const std::uint8_t* header, std::size_t i) {
  IndexRecord record;
  if (header == nullptr) return record;
  const std::uint8_t* at = header + DESCRIPTION_HEADER_SIZE + INDEX_RECORD_SIZE * i;
  std::memcpy(&record.start, at, 8);
  std::memcpy(&record.size, at + 8, 4);
  std::memcpy(&record.presentLength, at + 12, 4);
  return record;
}

// For a writer of description files (never the module at run time): changes how many
// leading bytes record i claims present, and the allPending byte.
void SetIndexRecordPresentLength(std::uint8_t* header, std::size_t i, std::uint32_t presentLength);
void SetAllPending(std::uint8_t* header, bool allPending);
void SetAvailableLength(std::uint8_t* header, std::uint64_t availableLength);

// The bytes of a header image held in a string (null when it is empty).
inline const std::uint8_t* HeaderBytes(const std::string& image) {
  return image.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(image.data());
}
inline std::uint8_t* HeaderBytes(std::string& image) {
  return image.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(&image[0]);
}
inline IndexRecord IndexRecordAt(const std::string& image, std::size_t i) {
  return IndexRecordAt(HeaderBytes(image), i);
}

inline std::uint32_t RecordCount(const std::uint8_t* header) {
  return RecordCount(header_field::Read<std::uint16_t>(header, HEADER_RECORD_COUNT16),
                     header_field::Read<std::uint32_t>(header, HEADER_RECORD_COUNT), TotalLength(header));
}

}  // namespace orvane
