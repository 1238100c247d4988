// The checksums of a content's stored pieces, kept in a file beside its description
// (the description's path + ".sums"): what put stored, what mkdesc --from expects, and
// what the piece files held when their checksum was taken, so that verify can tell a
// piece rewritten since from a damaged one. The byte layout is in docs/tool.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_tool {

struct Checksum128 {
  std::uint64_t low = 0, high = 0;
  bool operator==(const Checksum128& other) const { return low == other.low && high == other.high; }
  bool operator!=(const Checksum128& other) const { return !(*this == other); }
};

// 32 hexadecimal digits, high half first.
std::string ChecksumText(const Checksum128& sum);

// What the piece file was when its checksum was taken: its size, last-write time and
// (where the system keeps one that no program sets) change time, in ns since 1970.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t writeTime = 0;
  std::int64_t changeTime = 0;  // 0: not known
  bool operator==(const FileStamp& other) const;
};

struct PieceSum {
  enum Flags : std::uint32_t {
    VALID = 1,     // `sum` is the checksum of the piece's bytes
    EXPECTED = 2,  // taken from the file the content was made from: no piece file yet, no stamp
  };
  std::uint64_t start = 0, size = 0;
  Checksum128 sum;
  FileStamp stamp;
  std::uint32_t flags = 0;

  bool Valid() const { return (flags & VALID) != 0; }
  bool Expected() const { return (flags & EXPECTED) != 0; }
};

constexpr std::uint16_t SUMS_VERSION = 1;
constexpr std::uint16_t HASH_XXH3_128 = 1;

struct PieceSums {
  std::uint16_t hashKind = HASH_XXH3_128;
  std::uint64_t contentLength = 0;
  std::vector<PieceSum> entries;  // one per piece, in piece order
};

// The file's bytes: header, entries, and the XXH3-64 of all that before it.
std::string EncodeSums(const PieceSums& sums);

// False with `problem` ("cut short: ...", "its own check fails", ...) when the bytes
// are not a whole, undamaged file of a version and hash this tool knows.
bool DecodeSums(const std::string& bytes, PieceSums* sums, std::string* problem);

// The manifest file of a description file.
std::string SumsFileOf(const std::string& descriptionFile);

}  // namespace orvane_tool
