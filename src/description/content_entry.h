// The in-memory picture of one content: what its description says (its two folders,
// its length, the map from byte ranges to the piece files that back them, its header
// image) and, apart from that, what its handles learn at run time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "description/content_runtime.h"
#include "description/description_header.h"
#include "description/open_fault.h"
#include "description/piece_map.h"

namespace orvane {

struct ContentEntry {
  std::u16string h;
  std::u16string p;
  // The length the description gives; 0 marks a description that cannot be used.
  // Never changed once the entry is shared: a delete marks `runtime` instead.
  std::uint64_t describedLength = 0;
  PieceMap pieces;
  // Header and index records, 32 * (N + 1) bytes, or empty; byte 18 is 0. Never
  // written after the entry is built: what moves at run time is in `runtime`.
  std::string header;

  ContentRuntime runtime;
  // Why the entry was built with length 0 (kind NONE when it was not; a delete leaves
  // it alone). Written before the entry is published, then read only.
  OpenFault fault;
};

// The length handles go by now: the described length, or 0 once a delete forgot the
// content. 0 means the content cannot be opened.
inline std::uint64_t UsableLength(const ContentEntry& entry, std::memory_order order = std::memory_order_seq_cst) {
  return entry.runtime.forgotten.load(order) ? 0 : entry.describedLength;
}

// Read only: nothing writes into an entry's header image once it is built.
inline const std::uint8_t* HeaderBytes(const ContentEntry& entry) { return HeaderBytes(entry.header); }

// Makes `image` (a header and exactly its records) the entry's header image, with byte
// 18 set to 0, and starts `runtime.availableLength` from it. Before the entry is shared.
void KeepHeaderImage(ContentEntry& entry, std::string&& image);

// Builds an entry from a NUL-terminated XML text and an optional header image (its
// first 32 * (N + 1) bytes are kept, with byte 18 set to 0). Bad descriptions give an
// entry of length 0 whose fault says why; null only when memory ran out. Never throws.
std::unique_ptr<ContentEntry> BuildContentEntry(const char* text, const std::string* headerImage);
// The same, taking the header image over instead of copying it when it holds exactly
// the header and its records (as a loaded description's does).
std::unique_ptr<ContentEntry> BuildContentEntry(const char* text, std::string&& headerImage);

// Builds an entry from a host's image: writes 0 into its byte 18 and takes the text
// from offset 32 * (N + 1). Null only when memory ran out. Never throws.
std::unique_ptr<ContentEntry> BuildContentEntryFromImage(std::uint8_t* image);

// No folders, length 0, no pieces, no header bytes. Null only when memory ran out.
std::unique_ptr<ContentEntry> MakeEmptyEntry();

// Adds a record unless its range overlaps one already there; false when it was dropped.
bool InsertPiece(PieceMap& pieces, PieceRecord&& record);

// The piece holding `position` (start <= position < start + size), or end() / null.
// At a boundary the position belongs to the piece that starts there.
PieceMap::const_iterator FindPieceIterator(const ContentEntry& entry, std::uint64_t position);
const PieceRecord* FindPiece(const ContentEntry& entry, std::uint64_t position);

// Appends the piece file's path relative to the h or p folder: "name" or "folder\name".
// The one place that names a piece file.
void AppendPiecePath(std::u16string& text, const PieceRecord& piece);

}  // namespace orvane
