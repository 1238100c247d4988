/*
 * Turns PieceSums into a fixed binary layout and back, and compares the stamps stored in it.
 * EncodeSums appends fields in order through Put, while DecodeSums reads them with Get at fixed
 * offsets, so a change to one needs the same change in the other. DecodeSums goes from the outside
 * in: length, magic, version, entry size, total size, check, hash kind, then entries, each step
 * relying on those before it.
 */
#include "piece_sums.h"

#include <cstdio>
#include <cstring>

#include "piece_hashing.h"

namespace orvane_tool {

namespace {

// Four characters without a terminating zero, so it is used with its sizeof, not as a C string.
constexpr char MAGIC[4] = {'O', 'V', 'S', 'M'};
// The header is 4 + 2 + 2 + 8 + 4 + 4 bytes, an entry seven 8-byte fields and two of 4.
constexpr std::size_t HEADER = 24, ENTRY = 64, CHECK = 8;
constexpr std::uint32_t KNOWN_FLAGS = PieceSum::VALID | PieceSum::EXPECTED;

// Lowest byte first whatever the machine's own order: Put(out, 0x0102, 2) appends 02, then 01.
void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Does not check the range; the caller must know that at + bytes lies within `in`. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the higher bits.
std::uint64_t Get(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::string ChecksumText(const Checksum128& sum) {
  // 32 digits and the terminating zero; the zero padding keeps each half at 16 digits.
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(sum.high),
                static_cast<unsigned long long>(sum.low));
  return text;
}

// Not transitive: change times 5 and 7 both equal an unknown 0 but not each other, so stamps do
// not suit keys or grouping.
bool FileStamp::operator==(const FileStamp& other) const {
  // A change time only one side knows is not a difference.
  const bool changeDiffers = changeTime != 0 && other.changeTime != 0 && changeTime != other.changeTime;
  return size == other.size && writeTime == other.writeTime && !changeDiffers;
}

std::string EncodeSums(const PieceSums& sums) {
  std::string out(MAGIC, sizeof MAGIC);
  Put(out, SUMS_VERSION, 2);
  Put(out, sums.hashKind, 2);
  Put(out, sums.contentLength, 8);
  Put(out, sums.entries.size(), 4);
  Put(out, ENTRY, 4);
  for (const PieceSum& e : sums.entries) {
    Put(out, e.start, 8);
    Put(out, e.size, 8);
    Put(out, e.sum.low, 8);
    Put(out, e.sum.high, 8);
    Put(out, e.stamp.size, 8);
    Put(out, static_cast<std::uint64_t>(e.stamp.writeTime), 8);
    Put(out, static_cast<std::uint64_t>(e.stamp.changeTime), 8);
    Put(out, e.flags, 4);
    // Fills the entry up to ENTRY bytes; DecodeSums does not look at it.
    Put(out, 0, 4);
  }
  // The check is computed before Put appends, so it does not cover itself.
  Put(out, CheckOfBytes(out.data(), out.size()), 8);
  return out;
}

bool DecodeSums(const std::string& bytes, PieceSums* sums, std::string* problem) {
  if (bytes.size() < HEADER + CHECK) {
    *problem = "cut short: " + std::to_string(bytes.size()) + " bytes, less than a header";
    return false;
  }
  if (std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
    *problem = "not a checksum file (its first bytes are not \"OVSM\")";
    return false;
  }
  const auto version = static_cast<std::uint16_t>(Get(bytes, 4, 2));
  if (version != SUMS_VERSION) {
    *problem = "version " + std::to_string(version) + ", this tool reads version " + std::to_string(SUMS_VERSION);
    return false;
  }
  const std::uint64_t count = Get(bytes, 16, 4), entrySize = Get(bytes, 20, 4);
  if (entrySize != ENTRY) {
    *problem = "entries of " + std::to_string(entrySize) + " bytes, version 1 has " + std::to_string(ENTRY);
    return false;
  }
  // The size must match exactly, so trailing bytes are refused too: 2 entries take 24 + 128 + 8 =
  // 160. `count` came from 4 bytes, so the product cannot overflow 64 bits.
  if (bytes.size() != HEADER + count * ENTRY + CHECK) {
    *problem = std::to_string(bytes.size()) + " bytes where " + std::to_string(count) + " entries take " +
               std::to_string(HEADER + count * ENTRY + CHECK) +
               (bytes.size() < HEADER + count * ENTRY + CHECK ? " (cut short)" : "");
    return false;
  }
  const std::size_t body = bytes.size() - CHECK;
  if (CheckOfBytes(bytes.data(), body) != Get(bytes, body, 8)) {
    *problem = "its own check fails (bytes changed or torn)";
    return false;
  }
  // Filled apart from `sums`, which keeps its old value if a later test fails.
  PieceSums decoded;
  decoded.hashKind = static_cast<std::uint16_t>(Get(bytes, 6, 2));
  if (decoded.hashKind != HASH_XXH3_128) {
    *problem = "hash kind " + std::to_string(decoded.hashKind) + " is unknown to this tool";
    return false;
  }
  decoded.contentLength = Get(bytes, 8, 8);
  std::uint64_t end = 0;
  for (std::size_t i = 0, at = HEADER; i < count; ++i, at += ENTRY) {
    PieceSum e;
    e.start = Get(bytes, at, 8);
    e.size = Get(bytes, at + 8, 8);
    e.sum.low = Get(bytes, at + 16, 8);
    e.sum.high = Get(bytes, at + 24, 8);
    e.stamp.size = Get(bytes, at + 32, 8);
    e.stamp.writeTime = static_cast<std::int64_t>(Get(bytes, at + 40, 8));
    e.stamp.changeTime = static_cast<std::int64_t>(Get(bytes, at + 48, 8));
    e.flags = static_cast<std::uint32_t>(Get(bytes, at + 56, 4));
    // Entries must ascend without overlap, though gaps are allowed. The start is tested before the
    // subtraction, which would wrap otherwise, and start + size is never formed from unchecked
    // values: in a content of 100, start 60 with size 50 fails as 50 > 40.
    if ((e.flags & ~KNOWN_FLAGS) != 0 || e.start < end || e.start > decoded.contentLength ||
        e.size > decoded.contentLength - e.start) {
      *problem = "entry #" + std::to_string(i) + " is not a piece of the content";
      return false;
    }
    end = e.start + e.size;
    decoded.entries.push_back(e);
  }
  *sums = std::move(decoded);
  return true;
}

std::string SumsFileOf(const std::string& descriptionFile) { return descriptionFile + ".sums"; }

}  // namespace orvane_tool
