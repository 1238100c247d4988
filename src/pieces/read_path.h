// The read path's entry: a content's bytes from its piece files or its one-file form.
// Its steps have headers of their own: the stretches' reads across pieces
// (read_pieces.h), the folder rules (read_folders.h), the opens (read_open.h, and
// read_open_kept.h through the kept read files), the owner of a read's file
// (read_file_lease.h), the one-file form (read_single_file.h) and the unbuffered path
// (read_unbuffered.h, which ReadContent hands such handles to).
#pragma once

#include <cstdint>

#include "pieces/read_unbuffered.h"

namespace orvane {

struct HandlePieces;

// Reads up to `count` bytes at the handle's `position`, advancing it and `*done`.
// 0 when the read ended normally (also at or beyond the end), else a Win32 code.
std::uint32_t ReadContent(HandlePieces& pieces, std::uint64_t& position, void* buffer, std::uint32_t count,
                          std::uint32_t* done);

}  // namespace orvane
