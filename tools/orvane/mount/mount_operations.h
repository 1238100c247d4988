// The file operations of a mount, as the FUSE library calls them: each becomes calls of
// the module's exports on a handle of the content's own.
#pragma once

#include <fuse.h>

#include "mounted_store.h"

namespace orvane_tool {

struct MountSettings {
  MountedStore* store = nullptr;
  bool writable = false;  // --rw
  bool verbose = false;   // a line on stderr for each refused or failed operation
};

// The operations; `fuse_get_context()->private_data` is the MountSettings.
fuse_operations MountOperations();

}  // namespace orvane_tool
