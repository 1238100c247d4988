#include "pieces/volume_functions.h"

#include "os/os.h"
#include "os/immortal.h"
#include "os/sync.h"

namespace orvane {

namespace {

std::uint32_t ValidDataUnavailable(OsHandle, std::uint64_t) { return err::INVALID_FUNCTION; }
std::uint32_t SystemSetValidData(OsHandle file, std::uint64_t length) { return Os().SetValidData(file, length); }
std::uint32_t SystemSetEndOfFileInfo(OsHandle file, std::uint64_t size) { return Os().SetEndOfFileInfo(file, size); }

Mutex binding;

}  // namespace

VolumeFunctions& TheVolumeFunctions() {
  // Never destroyed: the completion thread may use it until the process ends.
  return Immortal<VolumeFunctions>();
}

SetValidDataFunction BindVolumeFunctions() {
  VolumeFunctions& functions = TheVolumeFunctions();
  MutexHold guard(binding);
  if (functions.setFileValidData) return functions.setFileValidData;
  bool hasValidData = false, hasEndOfFileInfo = false;
  Os().FindVolumeFunctions(&hasValidData, &hasEndOfFileInfo);
  functions.setFileInformationByHandle = hasEndOfFileInfo ? SystemSetEndOfFileInfo : nullptr;
  if (hasValidData) {
    Os().EnableVolumePrivilege();  // a failure only makes valid-data extension fail later
    functions.setFileValidData = SystemSetValidData;
  } else {
    functions.setFileValidData = ValidDataUnavailable;
  }
  return functions.setFileValidData;
}

}  // namespace orvane
