#include "cache/flush.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <new>

#include "api/open_handle.h"
#include "base/strings.h"
#include "cache/block_cache.h"
#include "cache/range_write_out.h"
#include "diag/error_log.h"
#include "pieces/piece_handle_cache.h"
#include "pieces/small_write_job.h"

namespace orvane {

namespace {

void KeepFirst(std::uint32_t& first, std::uint32_t code) {
  if (first == 0) first = code;
}

std::uint32_t TakePendingError(OpenHandle& handle) {
  const std::uint32_t code = handle.pendingError;
  handle.pendingError = 0;
  return code;
}

// The write in flight (whose failure FinishPendingWrite keeps on the handle) and the
// small whole-file writes of the handle.
std::uint32_t WaitForHandleWrites(OpenHandle& handle) {
  FinishPendingWrite(handle);
  std::uint32_t first = TakePendingError(handle);
  if (handle.smallWrites) KeepFirst(first, handle.smallWrites->WaitAndTakeFailure());
  return first;
}

void LogLostAtClose(OpenHandle& handle, const DirtyRange& range, std::uint32_t code) {
  char message[96];
  std::snprintf(message, sizeof message, " -- lost at close(:%" PRIx64 " -- %u), err(%u)!", range.start,
                range.filled, code);
  try {
    ErrorLogAppend(ContentIdText(handle.id) + AsciiToUtf16(message));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::uint32_t FlushDirtyRanges(DirtyRangeMap& map, WriteOutRoutine routine, OpenHandle& handle,
                               RangeFailureHook onFailure) {
  std::uint32_t first = 0;
  for (auto it = map.begin(); it != map.end();) {
    const auto next = std::next(it);
    if (std::uint32_t code = WriteOutRange(map, it, routine, handle)) {
      KeepFirst(first, code);
      if (onFailure) onFailure(handle, it->second, code);
    }
    it = next;
  }
  return first;
}

std::uint32_t FlushAll(OpenHandle& handle) {
  std::uint32_t first = TakePendingError(handle);
  try {
    KeepFirst(first, FlushDirtyRanges(handle.dirtyRanges, SelectWriteOutRoutine(handle), handle));
  } catch (const std::bad_alloc&) {
    KeepFirst(first, err::NOT_ENOUGH_MEMORY);
  }
  KeepFirst(first, WaitForHandleWrites(handle));
  return first;
}

std::uint32_t FlushRange(OpenHandle& handle, std::uint64_t end) {
  std::uint32_t first = TakePendingError(handle);
  // With an end of 0 the byte before it would be offset 2^64 - 1, which no range holds.
  auto it = end != 0 ? FindRangeHolding(handle.dirtyRanges, end - 1) : handle.dirtyRanges.end();
  if (it != handle.dirtyRanges.end()) {
    try {
      KeepFirst(first, WriteOutRange(handle.dirtyRanges, it, SelectWriteOutRoutine(handle), handle));
    } catch (const std::bad_alloc&) {
      KeepFirst(first, err::NOT_ENOUGH_MEMORY);
    }
  }
  KeepFirst(first, WaitForHandleWrites(handle));
  return first;
}

void FlushForClose(OpenHandle& handle) {
  // Failures found earlier were logged where they were found; the close cannot report them.
  handle.pendingError = 0;
  DirtyRangeMap& map = handle.dirtyRanges;
  try {
    FlushDirtyRanges(map, SelectWriteOutRoutine(handle), handle, LogLostAtClose);
  } catch (const std::bad_alloc&) {
    for (const auto& [key, range] : map) LogLostAtClose(handle, range, err::NOT_ENOUGH_MEMORY);
  }
  for (auto it = map.begin(); it != map.end();) ReleaseRange(map, it++);
  WaitForHandleWrites(handle);
}

}  // namespace orvane
