#include "pieces/volume_functions.h"

#include "os/immortal.h"
#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

Mutex binding;

}  // namespace

VolumeSupport& TheVolumeSupport() {
  // Never destroyed: the completion thread may use it until the process ends.
  return Immortal<VolumeSupport>();
}

const VolumeSupport& BindVolumeFunctions() {
  VolumeSupport& support = TheVolumeSupport();
  MutexHold guard(binding);
  if (support.bound) return support;
  bool hasValidData = false, hasEndOfFileInfo = false;
  Os().FindVolumeFunctions(&hasValidData, &hasEndOfFileInfo);
  support.endOfFileInfo = hasEndOfFileInfo;
  if (hasValidData) Os().EnableVolumePrivilege();  // a failure only makes valid-data marking fail later
  support.validData = hasValidData;
  support.bound = true;
  return support;
}

std::uint32_t MarkValidData(OsHandle file, std::uint64_t length) {
  if (!BindVolumeFunctions().validData) return err::INVALID_FUNCTION;
  return Os().SetValidData(file, length);
}

}  // namespace orvane
