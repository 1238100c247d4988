// Runs this test executable again as a child process, for what must not happen in the
// test process itself (unloading the module, whose thread would outlive its code).
#pragma once

#include <string>
#include <vector>

namespace host {

// The child's exit code, or -1 when it could not be started or did not exit normally.
// Arguments must not hold spaces or quotes.
int RunThisExecutable(const std::vector<std::string>& arguments);

}  // namespace host
