// The Win32 backend as the platform's layer: the record layouts checked against the
// system's, and the runtime warmed at load.
#include <cstddef>

#include "os/immortal.h"
#include "os/win32/backend.h"
#include "os/win32/runtime_warmup.h"
#include "os/win32/win32.h"

namespace orvane {

// OsOverlapped is handed to the system as an OVERLAPPED, and a completion's OVERLAPPED
// address is taken back as the record.
static_assert(sizeof(OsOverlapped) == sizeof(OVERLAPPED), "OsOverlapped must match OVERLAPPED");
static_assert(offsetof(OsOverlapped, internal) == offsetof(OVERLAPPED, Internal), "Internal");
static_assert(offsetof(OsOverlapped, internalHigh) == offsetof(OVERLAPPED, InternalHigh), "InternalHigh");
static_assert(offsetof(OsOverlapped, offset) == offsetof(OVERLAPPED, Offset), "Offset");
static_assert(offsetof(OsOverlapped, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh), "OffsetHigh");
static_assert(offsetof(OsOverlapped, event) == offsetof(OVERLAPPED, hEvent), "hEvent");
static_assert(sizeof(OsHandle) == sizeof(HANDLE), "OsHandle holds a HANDLE");
// OS_INVALID_HANDLE (all bits set) is INVALID_HANDLE_VALUE, so CreateFileW's failure
// value passes through unchanged.

namespace {
// At load, before any export can be called.
const bool exceptionPoolWarmed = (win32::WarmExceptionPool(), true);
}  // namespace

OsLayer& PlatformOs() {
  // Never destroyed: module code may still reach the layer while the process exits.
  return Immortal<win32::Win32Os>();
}

}  // namespace orvane
