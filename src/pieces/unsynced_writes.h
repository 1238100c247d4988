// What a syncing flush (the syncflush setting) still has to make durable: the files a
// handle wrote and the folders that may have gained an entry since its last flush.
// Nothing is noted while the setting is off.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include "pieces/write_failure.h"

namespace orvane {

struct HandlePieces;

struct UnsyncedWrites {
  std::set<std::u16string> files;    // full paths of piece files written
  std::set<std::u16string> folders;  // full paths of folders with a new entry
  bool singleFile = false;           // the one-file form was written
  bool noteLost = false;             // a note found no memory: the next sync says so
};

// Whether the handle's flushes sync what they wrote.
bool SyncFlushAsked(const HandlePieces& pieces);
// Where the handle's writes are noted: its UnsyncedWrites while the setting is on,
// else null, so that nothing is noted.
UnsyncedWrites* UnsyncedNotes(HandlePieces& pieces);

// Notes a written piece file (root\relativePath); nothing when `unsynced` is null. Never throws: a note without memory
// makes the next sync fail.
void NoteFileWritten(UnsyncedWrites* unsynced, const std::u16string& root, const std::u16string& relativePath);
// Notes the folder holding `path`, which may be a new entry there.
void NoteEntryAdded(UnsyncedWrites* unsynced, const std::u16string& path);

// Syncs each noted file, the one-file form and each noted folder, once each, after the
// handle's writes have finished. What synced is forgotten; what failed stays for the
// next flush and gets an error-log line. 0, or the first failure's code.
WriteResult SyncWrittenFiles(HandlePieces& pieces);

}  // namespace orvane
