// What the write-path tests share: an OpenHandle made directly from a description
// image (without the exports), the pool set up at a chosen size, and the settings the
// write path reads, put back afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "api/open_handle.h"
#include "config/settings.h"
#include "cache/block_cache.h"
#include "description/content_entry.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/small_write_job.h"
#include "registry/completion_port.h"
#include "support/description_builder.h"

namespace orvane::test {

// What one host write returned: its code and the bytes it took.
struct WriteResult {
  std::uint32_t code;
  std::uint32_t done;
};

// The pool at `mib` (0: unusable) for one test, not set up again afterwards.
class ScopedPool {
 public:
  explicit ScopedPool(std::int32_t mib) {
    BlockCacheTestReset();
    BlockCacheSetUp(mib);
  }
  ~ScopedPool() { BlockCacheTestReset(); }
  ScopedPool(const ScopedPool&) = delete;
  ScopedPool& operator=(const ScopedPool&) = delete;
};

// The write settings a test changes, restored when it ends.
class ScopedWriteSettings {
 public:
  ScopedWriteSettings() {
    Settings& s = TheSettings();
    writeThrottle_ = s.writeThrottle;
    writeFlags_ = s.writeFlags;
    smallFileBytes_ = s.smallFileBytes;
    completionPort_ = TheCompletionPort().port;
    s.writeThrottle = 0;
    s.writeFlags = 0;
    s.smallFileBytes = 0;
    TheCompletionPort().port = OS_INVALID_HANDLE;
  }
  ~ScopedWriteSettings() {
    Settings& s = TheSettings();
    s.writeThrottle = writeThrottle_;
    s.writeFlags = writeFlags_;
    s.smallFileBytes = smallFileBytes_;
    TheCompletionPort().port = completionPort_;
  }
  ScopedWriteSettings(const ScopedWriteSettings&) = delete;
  ScopedWriteSettings& operator=(const ScopedWriteSettings&) = delete;

 private:
  std::uint32_t writeThrottle_, writeFlags_, smallFileBytes_;
  OsHandle completionPort_;
};

// A writable handle on the content a builder describes, torn down as a close would.
class TestHandle {
 public:
  explicit TestHandle(const DescriptionBuilder& description) : image_(description.Image()) {
    entry_ = BuildContentEntryFromImage(image_.data());
    handle.entry = entry_.get();
    handle.flags = OPEN_GENERIC_READ | OPEN_GENERIC_WRITE;
    handle.id.bytes[0] = 0x5A;
    Os().CreateEventObject(true, false, &handle.ioEvent);
    handle.controlOverlapped.event = handle.ioEvent;
    handle.smallWrites = std::make_shared<SmallWriteTracker>();
  }
  ~TestHandle() {
    OsLayer& os = Os();
    FinishPendingWrite(handle);
    if (IsValidHandle(handle.primaryFile)) os.CloseHandle(handle.primaryFile);
    if (IsValidHandle(handle.secondaryFile)) os.CloseHandle(handle.secondaryFile);
    if (IsValidHandle(handle.ioEvent)) os.CloseHandle(handle.ioEvent);
    EmptyPieceHandleCache(handle.pieceHandles);
    for (auto& [key, range] : handle.dirtyRanges) ReleaseBlocks(range.buffer, range.span);
    handle.dirtyRanges.clear();
  }
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;

  OpenHandle handle;

 private:
  std::vector<std::uint8_t> image_;
  std::unique_ptr<ContentEntry> entry_;
};

}  // namespace orvane::test
