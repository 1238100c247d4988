// get's check of the bytes it copies: each piece the description claims present in
// whole is held against its checksum in the manifest as its last byte comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inspection.h"
#include "piece_hashing.h"
#include "piece_scan.h"
#include "sums_file.h"

namespace orvane_tool {

class CopyCheck {
 public:
  // False with `problem` when the manifest is there but damaged or made for another
  // layout: it is not trusted, and no byte is copied unchecked past it.
  bool Start(const Inspection& in, const PieceScan& scan, std::string* problem);
  // The content's bytes [at, at + size), in order from 0. False with `problem` naming
  // the first piece unlike its checksum.
  bool Feed(std::uint64_t at, const unsigned char* data, std::size_t size, std::string* problem);
  std::size_t Checked() const { return checked_; }

 private:
  SumsFile sums_;
  std::vector<std::string> names_;  // piece paths as the description names them
  std::vector<bool> wholeClaim_;    // claimed present in whole: what get's reads are sure to hold
  std::unique_ptr<PieceStream> stream_;
  std::size_t checked_ = 0;
};

}  // namespace orvane_tool
