/*
 * Binds the system's optional volume functions into the shared settings and returns the valid-data
 * one. That pointer doubles as the mark that binding is done: it is set last and never to null, so
 * later calls find it under the mutex and return at once.
 */
#include "api/volume_functions.h"

#include <mutex>

#include "os/os.h"
#include "os/immortal.h"

namespace orvane {

namespace {

std::uint32_t ValidDataUnavailable(OsHandle, std::uint64_t) { return err::INVALID_FUNCTION; }
std::uint32_t SystemSetValidData(OsHandle file, std::uint64_t length) { return Os().SetValidData(file, length); }
std::uint32_t SystemSetEndOfFileInfo(OsHandle file, std::uint64_t size) { return Os().SetEndOfFileInfo(file, size); }

struct BindMutexTag;

std::mutex& BindMutex() { return Immortal<std::mutex, BindMutexTag>(); }

}  // namespace

SetValidDataFunction BindVolumeFunctions() {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> guard(BindMutex());
  if (settings.setFileValidData) return settings.setFileValidData;
  bool hasValidData = false, hasEndOfFileInfo = false;
  Os().FindVolumeFunctions(&hasValidData, &hasEndOfFileInfo);
  settings.setFileInformationByHandle = hasEndOfFileInfo ? SystemSetEndOfFileInfo : nullptr;
  if (hasValidData) {
    Os().EnableVolumePrivilege();  // a failure only makes valid-data extension fail later
    settings.setFileValidData = SystemSetValidData;
  } else {
    settings.setFileValidData = ValidDataUnavailable;
  }
  return settings.setFileValidData;
}

}  // namespace orvane
