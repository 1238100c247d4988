// The advisory lock of a command's content: beside its description file, exclusive for
// put, shared for get and verify, so that two puts of one content never interleave and
// nobody reads a content while a put changes it.
#pragma once

#include <string>

#include "content_lock.h"
#include "content_target.h"

namespace orvane_tool {

// Takes the lock of the content `options` names. Without a description file there is
// nothing to lock (the command then reports the missing file itself): true, nothing
// held. A reader that cannot make the lock file goes on without it after a note; a
// writer fails. With `noWait` a held lock fails at once.
bool LockTarget(const TargetOptions& options, ContentLock::Mode mode, bool noWait, ContentLock* lock,
                std::string* problem);

}  // namespace orvane_tool
