// Files the tool must never leave half-written: a new file is written beside the old
// one, flushed to the disk and renamed over it, so that a crash leaves one or the other.
#pragma once

#include <cstdio>
#include <string>

namespace orvane_tool {

// A name beside `path` for a file being made (same folder, so a rename is atomic).
std::string TemporaryNameBeside(const std::string& path);

// Flushes an open file's data to the disk; false when the system refused.
bool FlushToDisk(std::FILE* file);

// Renames `from` over `to`, replacing it, and makes the rename durable.
bool RenameOver(const std::string& from, const std::string& to, std::string* problem);

// Writes `bytes` to a file beside `path`, flushes it, renames it over `path`; the new
// file keeps the access rights of the one it replaces. On any failure `path` is as it
// was and the file beside it is removed.
bool ReplaceFileDurably(const std::string& path, const std::string& bytes, std::string* problem);

// Removes a file, ignoring a failure (for clean-up).
void RemoveQuietly(const std::string& path);

}  // namespace orvane_tool
