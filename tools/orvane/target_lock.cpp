/*
 * Finds the description file of a command's content and takes the lock that goes with it. A true
 * result means that the command may go on, not that `lock` is held: an id that does not parse, a
 * missing description file and a reader's failed lock file also give true.
 */
#include "target_lock.h"

#include <cstdio>

#include "description/content_id.h"
#include "local_files.h"

namespace orvane_tool {

namespace {

void SayWaiting(const std::string& lockFile) {
  std::fprintf(stderr,
               "orvane: waiting: another orvane is using this content (it holds %s); "
               "--no-wait fails instead\n",
               lockFile.c_str());
}

}  // namespace

bool LockTarget(const TargetOptions& options, ContentLock::Mode mode, bool noWait, ContentLock* lock,
                std::string* problem) {
  // A description file named in the options takes precedence over the id.
  std::string description = options.desc;
  if (description.empty()) {
    orvane::ContentId id{};
    if (!orvane::ParseContentIdText(options.id, &id)) return true;  // the command names the fault
    description = DescriptionFileOf(id);
  }
  std::uint64_t size = 0;
  if (!LocalFileSize(description, &size)) return true;
  const std::string lockFile = ContentLock::LockFileOf(description);
  bool busy = false;
  if (lock->Acquire(lockFile, mode, !noWait, SayWaiting, &busy, problem)) return true;
  // Tested before the mode, so a busy lock stops a reader too; only other failures let it go on.
  if (busy) {
    *problem = "another orvane is using this content (it holds " + lockFile + "); try again when it is done";
    return false;
  }
  if (mode == ContentLock::SHARED) {
    std::fprintf(stderr, "orvane: note: going on without the lock: %s\n", problem->c_str());
    problem->clear();
    return true;
  }
  return false;
}

}  // namespace orvane_tool
