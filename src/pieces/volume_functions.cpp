// Asking once, under a lock, which optional volume functions exist (enabling the
// privilege the valid-data mark needs), and the valid-data mark itself.
#include "pieces/volume_functions.h"

#include "os/os.h"
#include "os/sync.h"

namespace orvane {

namespace {

Mutex binding;

}  // namespace

const VolumeSupport& BindVolumeFunctions(VolumeSupport& support) {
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

std::uint32_t MarkValidData(const VolumeSupport& support, OsHandle file, std::uint64_t length) {
  // Reads the flag without the lock, so binding has to be over before other threads mark.
  if (!support.validData) return err::INVALID_FUNCTION;
  return Os().SetValidData(file, length);
}

}  // namespace orvane
