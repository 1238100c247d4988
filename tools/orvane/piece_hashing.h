// Checksums of bytes as they stream past (XXH3-128, the manifest's hash kind 1), the
// check of the manifest's own bytes (XXH3-64), and the stamp of a piece file that tells
// whether it changed since its checksum was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "piece_sums.h"

namespace orvane_tool {

class PieceHasher {
 public:
  PieceHasher();
  ~PieceHasher();
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;

  void Reset();
  void Update(const void* data, std::size_t size);
  Checksum128 Digest() const;

 private:
  void* state_;
};

// The checksums of pieces as a content's bytes stream past from offset 0, in order (as
// put and get copy them): each piece's, once its last byte came.
class PieceStream {
 public:
  struct Span {
    std::uint64_t start, size;
  };
  explicit PieceStream(std::vector<Span> pieces) : pieces_(std::move(pieces)) {}

  // The bytes [at, at + size) of the content; `at` is where the last call ended.
  void Feed(std::uint64_t at, const unsigned char* data, std::size_t size);
  // The pieces finished since the last call: their index and checksum.
  std::vector<std::pair<std::size_t, Checksum128>> TakeFinished();

 private:
  std::vector<Span> pieces_;
  std::size_t next_ = 0;  // the piece being hashed, or the next one to start
  PieceHasher hasher_;
  std::vector<std::pair<std::size_t, Checksum128>> finished_;
};

// XXH3-64 of the bytes.
std::uint64_t CheckOfBytes(const void* data, std::size_t size);

// The stamp of a file as it is now; false when there is no such file.
bool StampOf(const std::string& path, FileStamp* stamp);

}  // namespace orvane_tool
