// The work behind the exports: decode, check, lock, hand on.
#include <cstring>
#include <new>

#include "api/api.h"
#include "api/handle_table.h"
#include "api/open_close.h"
#include "api/open_failure.h"
#include "api/open_handle.h"
#include "api/process.h"
#include "cache/flush.h"
#include "cache/read_own_writes.h"
#include "cache/write_path.h"
#include "os/os.h"
#include "os/sync.h"
#include "pieces/kept_read_files.h"
#include "pieces/read_path.h"
#include "registry/content_registry.h"

namespace orvane {

namespace {

// The caller's pointer is untyped and may be unaligned, so the bytes are copied, not read through
// a cast. Null is not checked for here.
ContentId CopyId(const void* contentId) {
  ContentId id;
  std::memcpy(&id, contentId, sizeof id);
  return id;
}

// CloseSteps goes first because it needs the handle to give back its registry entry; delete alone
// would leave that entry acquired. Opens that stopped early come here too: a null entry is not
// released.
void Discard(OpenHandle* handle) {
  CloseSteps(*handle);
  delete handle;
}

}  // namespace

// OpenSteps returns nothing; WhyOpenFailed reads the outcome back from the handle. The handle gets
// its value last, so no other call can decode it while it is half filled or being discarded.
std::uint32_t ApiOpen(const void* contentId, std::uint32_t flags, void* image) {
  Process& process = TheProcess();
  ContentId id = CopyId(contentId);
  OpenHandle* handle = new (std::nothrow) OpenHandle();
  if (!handle) return ReportFailedOpen(process, id, {OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY, u"", ""});
  try {
    OpenSteps(process, *handle, id, flags, static_cast<std::uint8_t*>(image));
  } catch (const std::bad_alloc&) {
    Discard(handle);
    return ReportFailedOpen(process, id, {OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY, u"", ""});
  }
  const OpenFault why = WhyOpenFailed(*handle);
  if (why.kind != OpenFaultKind::NONE) {
    Discard(handle);
    return ReportFailedOpen(process, id, why);
  }
  std::uint32_t value = RegisterHandle(process.handles, handle);
  if (value == INVALID_HANDLE_VALUE32) {
    Discard(handle);
    return ReportFailedOpen(process, id,
                            {OpenFaultKind::HANDLE_TABLE_FULL, err::TOO_MANY_OPEN_FILES, u"",
                             "no handle value is free, or no memory for the handle table"});
  }
  return value;
}

void ApiClose(std::uint32_t value) {
  // From here on the value is dead; calls that decoded it before have returned.
  OpenHandle* handle = TakeHandle(TheProcess().handles, value);
  if (!handle) return;
  {
    // The inner scope ends the lock before Discard: the mutex is a member of the handle, so a
    // guard still alive at the delete would unlock freed memory.
    MutexHold guard(handle->lock);
    FlushForClose(handle->writeBack, handle->pieces);
  }
  Discard(handle);
}

std::uint64_t ApiGetLength(std::uint32_t value) {
  HandleHold hold(TheProcess().handles, value);
  return hold.get() ? UsableLength(*hold.get()->pieces.entry) : 0;
}

// Calls that use the position, and the piece files that go with it, are serialised on
// the handle's lock, as on a synchronous system file handle.
std::uint32_t ApiSetPointer(std::uint32_t value, std::uint32_t low, std::int32_t high) {
  HandleHold hold(TheProcess().handles, value);
  OpenHandle* handle = hold.get();
  if (!handle || high < 0) return INVALID_HANDLE_VALUE32;
  // Declared after the hold, so destroyed before it: the mutex is unlocked while the hold still
  // keeps ApiClose from deleting the handle. The other calls that lock rely on the same order.
  MutexHold guard(handle->lock);
  // high = 1 and low = 0x10 give 0x100000010. The position is not compared with the content's
  // length here.
  handle->position = (std::uint64_t(static_cast<std::uint32_t>(high)) << 32) | low;
  return 0;
}

std::uint32_t ApiRead(std::uint32_t value, void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t ignored = 0;
  if (!done) done = &ignored;
  *done = 0;
  // An empty read succeeds before the value is decoded, so it returns 0 even for a closed handle.
  if (count == 0) return 0;
  HandleHold hold(TheProcess().handles, value);
  OpenHandle* handle = hold.get();
  if (!handle) return INVALID_HANDLE_VALUE32;
  MutexHold guard(handle->lock);
  // Asked under the lock, so no write through this handle can change the answer before the read it
  // selects has finished.
  if (!HoldsUnsettledWrites(handle->writeBack, handle->pieces))
    return ReadContent(handle->pieces, handle->position, buffer, count, done);
  return ReadOwnWrites(handle->writeBack, handle->pieces, handle->position, buffer, count, done);
}

std::uint32_t ApiWrite(std::uint32_t value, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t ignored = 0;
  if (!done) done = &ignored;
  *done = 0;
  if (count == 0) return 0;
  HandleHold hold(TheProcess().handles, value);
  OpenHandle* handle = hold.get();
  if (!handle) return INVALID_HANDLE_VALUE32;
  if (!handle->HasWriteAccess()) return err::ACCESS_DENIED;
  MutexHold guard(handle->lock);
  handle->writeBack.lastWriteTime = Os().UnixTime();
  return WriteContent(handle->writeBack, handle->pieces, handle->position, buffer, count, done);
}

std::uint32_t ApiDelete(const void* contentId) {
  // Works by id and needs no handle. The result is 1 whether or not the content was known.
  ForgetContent(TheProcess().registry, CopyId(contentId));
  return 1;
}

std::uint32_t ApiFlush(std::uint32_t value) {
  HandleHold hold(TheProcess().handles, value);
  OpenHandle* handle = hold.get();
  if (!handle) return INVALID_HANDLE_VALUE32;
  MutexHold guard(handle->lock);
  const std::uint32_t result = FlushAll(handle->writeBack, handle->pieces);
  // After a flush a host that replaced piece files has the module read the new ones.
  LetKeptReadFilesGo(handle->pieces.readFiles);
  return result;
}

std::uint32_t ApiFlushRange(std::uint32_t value, std::uint64_t end) {
  HandleHold hold(TheProcess().handles, value);
  OpenHandle* handle = hold.get();
  if (!handle) return INVALID_HANDLE_VALUE32;
  MutexHold guard(handle->lock);
  return FlushRange(handle->writeBack, handle->pieces, end);
}

}  // namespace orvane
