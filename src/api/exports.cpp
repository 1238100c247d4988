// The module's outer surface. Each export only forwards; no exception crosses it.
#define ORVANE_BUILDING_MODULE 1
#include "orvane.h"

#include "api/api.h"
#include "api/process.h"
#include "diag/log_client.h"

using namespace orvane;

namespace {

template <class Result, class Work>
Result Guarded(Result onFailure, Work work) {
  try {
    return work();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

extern "C" {

OV_EXPORT OV_Handle OV_CALL OV_OpenFile(const OV_ContentId* id, uint32_t flags) {
  return Guarded<OV_Handle>(OV_INVALID_HANDLE, [&] { return ApiOpen(id, flags, nullptr); });
}

OV_EXPORT OV_Handle OV_CALL OV_OpenFile2(const OV_ContentId* id, uint32_t flags, void* image) {
  return Guarded<OV_Handle>(OV_INVALID_HANDLE, [&] { return ApiOpen(id, flags, image); });
}

OV_EXPORT void OV_CALL OV_CloseFile(OV_Handle handle) {
  Guarded<int>(0, [&] {
    ApiClose(handle);
    return 0;
  });
}

OV_EXPORT uint64_t OV_CALL OV_GetFileLength(OV_Handle handle) {
  return Guarded<uint64_t>(0, [&] { return ApiGetLength(handle); });
}

OV_EXPORT uint32_t OV_CALL OV_SetFilePointer(OV_Handle handle, uint32_t low, int32_t high, uint32_t, uint32_t) {
  return Guarded<uint32_t>(OV_BAD_HANDLE, [&] { return ApiSetPointer(handle, low, high); });
}

OV_EXPORT uint32_t OV_CALL OV_ReadFile(OV_Handle handle, void* buffer, uint32_t count, uint32_t* done) {
  return Guarded<uint32_t>(8, [&] { return ApiRead(handle, buffer, count, done); });
}

OV_EXPORT uint32_t OV_CALL OV_WriteFile(OV_Handle handle, const void* buffer, uint32_t count, uint32_t* done) {
  return Guarded<uint32_t>(8, [&] { return ApiWrite(handle, buffer, count, done); });
}

OV_EXPORT uint32_t OV_CALL OV_WriteFileEx(OV_Handle handle, const void* buffer, uint32_t count, uint32_t* done,
                                          uint32_t) {
  return OV_WriteFile(handle, buffer, count, done);
}

OV_EXPORT uint32_t OV_CALL OV_ReleaseOverlap(uint32_t) { return 0; }

OV_EXPORT uint32_t OV_CALL OV_DeleteFile(const OV_ContentId* id) {
  return Guarded<uint32_t>(1, [&] { return ApiDelete(id); });
}

OV_EXPORT uint32_t OV_CALL OV_FlushFileBuffers(OV_Handle handle) {
  return Guarded<uint32_t>(8, [&] { return ApiFlush(handle); });
}

OV_EXPORT uint32_t OV_CALL OV_FlushFileBufferRange(OV_Handle handle, uint32_t, uint32_t, uint32_t endLow,
                                                   uint32_t endHigh) {
  return Guarded<uint32_t>(8, [&] { return ApiFlushRange(handle, (uint64_t(endHigh) << 32) | endLow); });
}

}  // extern "C"

// Unload: the log server is told that the stream ends. Nothing else is torn down; the
// host keeps the module loaded while its thread may run. At process exit as well as on
// FreeLibrary: the other threads are gone or idle then, the closing record never waits
// for the log lock, and one datagram is safe under the loader lock.
#ifdef _WIN32
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
  constexpr unsigned long PROCESS_DETACH = 0;
  if (reason == PROCESS_DETACH) LogShutdown(TheProcess().log);
  return 1;
}
#else
__attribute__((destructor)) static void ModuleUnloading() { LogShutdown(TheProcess().log); }
#endif
