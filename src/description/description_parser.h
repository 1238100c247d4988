// Turns a description's XML text into the folders, pieces and length of an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "description/content_entry.h"
#include "description/description_attributes.h"
#include "description/piece_name.h"

namespace orvane {

// Longest folder path (UTF-16 units) a description may build.
constexpr std::size_t MAX_FOLDER_PATH = 32767;

// Why a description parsed as it did, for tools that explain one to a person. The
// module itself never asks for it.
struct ParseReport {
  enum Verdict { KEPT, OVERLAP, UNSAFE_NAME, TOO_LARGE };
  struct Piece {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::u16string path;  // relative path as named
    Verdict verdict = KEPT;
    std::u16string overlaps;  // with OVERLAP: the path of the piece already there
  };
  std::vector<Piece> pieces;  // every "f" with a non-zero size, in text order
  // A number attribute of an "f" that was not a number ending at its quote, so the
  // piece took its default (0 for o, s and t): which letter, and the piece's path.
  struct UnreadNumber {
    char letter = 0;
    std::u16string path;
  };
  std::vector<UnreadNumber> unreadNumbers;  // in text order
  std::string stop;                         // why the scan ended early; empty when it ran to the end
  bool foldersUsable = true;                // the h and p folders are usable
};

// What one scan carries from event to event.
struct ParseState {
  std::uint64_t lastStart = 0;  // the accepted piece with the greatest start so far
  std::uint64_t lastSize = 0;
  std::uint64_t length = 0;                      // sizes of all pieces with a usable range, also overlapping ones
  std::u16string folderPath;                     // open "d" levels joined by '\'
  std::vector<std::size_t> folderStack;          // folderPath's length before each open level
  const std::u16string* sharedFolder = nullptr;  // folderPath for the pieces, made when first needed
  PieceTextStorage folders;                      // every sharedFolder made, until the map takes them
  bool pieceDropped = false;                     // an "f" lost to an overlap or an unusable name
  bool rangeTooLarge = false;                    // a piece end or the length passed 2^63
  bool fault = false;                            // malformed markup or no memory during the scan
  std::string property;                          // reused for the "h" and "p" values
  PieceNameBlocks names;                         // where the pieces' names are kept
  std::u16string decodedName;                    // a name that needs decoding, unescaping or a report
  ParseReport* report = nullptr;                 // filled when a caller asked why
  ContentEntry* entry = nullptr;                 // what the scan fills, for the tag reader
  ScannedAttributes piece;                       // a piece tag taken by the tag reader, reused
  std::vector<std::size_t> reportedPieces;       // with a report: each mapped piece's place in it
};

// Sets entry.h, entry.p, entry.pieces and entry.describedLength from a NUL-terminated text.
// A description whose pieces do not cover 0 to their end exactly once, that lost a
// piece, or that names an unusable h or p folder gets length 0 and no pieces.
// Never throws. `expectedPieces` (the header's record count, when there is one) only
// sizes the map ahead.
void ParseDescription(ContentEntry& entry, const char* text, ParseReport* report = nullptr,
                      std::size_t expectedPieces = 0);

// The scanner's callback: the entry in *contextSlot, the ParseState as `user`.
std::int32_t DescriptionScanCallback(std::uint32_t event, const char* data, std::size_t length, void** contextSlot,
                                     void* user);

// The scanner's tag reader: takes a piece tag of the usual form for the ParseState
// (`user`) and its entry.
const char* DescriptionTagReader(const char* name, std::size_t nameLength, const char* cursor, const char* end,
                                 void* user);

// Whether a decoded "m" block is kept: at least 4 bytes, a 16-bit 0 at byte 0 and
// room for the 4 * K bytes announced by the 16-bit K at byte 2.
bool PassesBlockCheck(const std::uint8_t* bytes, std::size_t count);

}  // namespace orvane
