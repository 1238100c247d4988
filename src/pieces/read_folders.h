// Which folder a read of a piece tries first, and whether it tries the other: the read
// path's folder rules in one place, as pure functions of what the read knows. The
// opens that follow them are in read_open.cpp.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace orvane {

// Bits of the folders, as in `HandlePieces::triedLocations` and `KeptPiece::missing`.
constexpr std::uint32_t PREFER_H = 0x10;
constexpr std::uint32_t PREFER_P = 0x20;

constexpr std::uint32_t OtherFolder(std::uint32_t folder) { return folder == PREFER_H ? PREFER_P : PREFER_H; }

// What a read knows when it opens a piece.
struct FolderFacts {
  bool pending = false;     // the stretch's bytes are pending (else present)
  bool complete = false;    // the content counts as complete (ContentIsComplete)
  bool singleFile = false;  // one-file mode: no piece files in the p folder
  // Folders already tried for the handle's current piece: trying stops at the first
  // of them met in order (the handle's own files of the piece, OpenPieceForRead).
  std::uint32_t tried = 0;
  // Folders a kept piece found lacking it: not opened again until the recheck time,
  // though a file kept from one is still used.
  std::uint32_t lacking = 0;
  // The h folder was just found to lack the piece's folder (KeptReadFiles::hLacksFolder).
  bool hLacksFolder = false;
};

struct FolderOrder {
  // The folder a fresh open tries first: h for present bytes and for a complete
  // content (whose pieces all moved to the h folder), p for pending bytes of a content
  // still being written.
  std::uint32_t fresh = PREFER_H;
  // The folders to look in, in order; 0 where none. `second` is looked in only when
  // `first` lacks the piece.
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t noOpen = 0;  // folders in the order that are not opened (`lacking`, p in one-file mode)
  bool hShortcut = false;    // present bytes ask the p folder first, the h folder lacking their folder
  // Of the current piece's two open files, the side a read goes through when both are
  // open: p for pending bytes, h for present ones. It does not follow `fresh`: a pending
  // read of a content that became complete after its p file was opened goes on through
  // that p file, and the h file a later open added stays unused until the next piece.
  std::uint32_t sideWhenBoth = PREFER_H;
  // Pending bytes in one-file mode are read from the one-file form at their content
  // offset, without looking in either folder.
  bool oneFileFormOnly = false;
};

FolderOrder ReadFolderOrder(const FolderFacts& facts);

// What finding the piece in `foundIn` tells about the content's completeness, which
// moves the entry's available length (never the header image): a pending stretch's
// piece in the h folder means a content that turned complete, in the p folder (when it
// counted as complete) one that is not. Present stretches tell nothing.
enum class CompletenessNote { UNCHANGED, NOW_COMPLETE, NOW_INCOMPLETE };
CompletenessNote CompletenessAfterFind(bool pending, bool complete, std::uint32_t foundIn);

// The file a read goes through of the current piece's h side and p side files (either
// may be closed), by `order.sideWhenBoth`.
OsHandle ChosenSide(const FolderOrder& order, OsHandle hSide, OsHandle pSide);

}  // namespace orvane
