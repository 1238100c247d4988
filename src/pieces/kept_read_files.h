// Piece files a handle keeps open for reading, so that reads returning to a piece open
// nothing. At most `limit` files stay open; the piece used longest ago goes first.
//
// A random read looks its piece up here, right after the copy of the last read pushed
// the handle's data out of the nearest caches: the lookup is one probe of a flat table
// and the piece's own entry, which also takes the use stamp, so a lookup touches two
// cache lines. Finding the piece used longest ago walks the entries, which only an
// open past the limit does, beside the cost of the open itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace orvane {

// The files of one piece: one per folder at most, and the folders known to lack it.
struct KeptPiece {
  std::uint64_t start = 0;
  OsHandle hFile = OS_INVALID_HANDLE;
  OsHandle pFile = OS_INVALID_HANDLE;
  std::uint64_t lastUse = 0;       // the handle's use count when last used; 0: a free entry
  std::uint32_t missing = 0;       // PREFER_H / PREFER_P bits: an open there failed
  std::uint32_t missingSince = 0;  // tick count of the first such failure
  std::uint32_t confirmedAt = 0;   // the handle's flush count when its files were last known to be the named ones

  std::uint32_t FileCount() const { return IsValidHandle(hFile) + IsValidHandle(pFile); }
  bool Holds(OsHandle file) const { return IsValidHandle(file) && (file == hFile || file == pFile); }
};

// A folder found to lack a kept piece is asked again after this long, so a piece that
// turns up there later (copied into the h folder, say) is read from it as a fresh
// open would, without an open per read meanwhile.
constexpr std::uint32_t MISSING_RECHECK_MS = 1000;

// Where the handle's last read can go on without a lookup: inside one stretch of one
// piece, read through the file a fresh open would choose, while no kept file has been
// closed and the content's completeness has not changed since.
struct ReadMemo {
  bool valid = false;
  bool complete = false;           // the content's state when noted
  std::uint32_t closes = 0;        // the count of closes when noted
  std::uint64_t from = 0, to = 0;  // content range
  std::uint64_t pieceStart = 0;
  OsHandle file = OS_INVALID_HANDLE;
};

struct KeptReadFiles {
  // A dropped entry is reused and none moves when another is dropped, so a found entry
  // stays valid until the next one is added.
  std::vector<KeptPiece> entries;
  std::vector<std::uint32_t> freeEntries;
  // Open addressing by piece start, linear probing: entry index + 1, 0 empty. Its size
  // is a power of two, at least twice the entries in use.
  std::vector<std::uint32_t> slots;
  std::uint32_t inUse = 0;
  std::uint64_t uses = 0;
  std::uint32_t limit = 0;    // open files at most; 0 keeps none
  std::uint32_t files = 0;    // open files now
  std::uint32_t closes = 0;   // kept files closed so far
  std::uint32_t flushes = 0;  // flushes that asked for the kept files to be confirmed
  ReadMemo memo;
  // The last piece folder that an open found missing from the h folder, and when: the
  // next pieces of that folder are not looked for there until the recheck time passed.
  std::u16string hLacksFolder;  // empty: none
  std::uint32_t hLacksSince = 0;
};

// The piece's entry, made empty when there is none (may throw bad_alloc); marked used.
// An entry's address holds until the next entry is added.
KeptPiece& KeptPieceFor(KeptReadFiles& keptFiles, std::uint64_t start);
// The piece's entry, or null; marked used.
KeptPiece* FindKeptPiece(KeptReadFiles& keptFiles, std::uint64_t start);

// Records `file` as the piece's file in `folder` (may throw bad_alloc, and then leaves
// `file` to the caller), then closes the files of pieces used longest ago until at
// most `limit` are open. The piece itself and a piece holding `busy` (a read in
// flight) are never closed, so the count may stay above the limit until the next call.
void NoteKeptFile(KeptReadFiles& keptFiles, std::uint64_t start, std::uint32_t folder, OsHandle file, OsHandle busy);

// Closes the piece's files and forgets what was known of it.
void DropKeptPiece(KeptReadFiles& keptFiles, std::uint64_t start);
// Before the handle writes the piece: keeps its entry only when all it holds is the p
// folder's file, which sees the writes; a file from the h folder, or a note that the p
// folder lacked the piece, would make later reads miss them, so such an entry is dropped.
void DropKeptPieceUnlessInP(KeptReadFiles& keptFiles, std::uint64_t start);
// At a flush, after which a host that replaced or deleted piece files has the new ones
// read. Where a held file keeps its name taken (Windows), every kept file is closed now,
// so that the host can replace it; elsewhere each is confirmed against its name before
// its next read (ConfirmKeptPiece, read_open_kept.cpp), one query instead of an open.
void LetKeptReadFilesGo(KeptReadFiles& keptFiles);
// Closes every kept file.
void CloseKeptReadFiles(KeptReadFiles& keptFiles);

}  // namespace orvane
