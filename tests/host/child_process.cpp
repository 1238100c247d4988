/*
 * Hands this executable's own path to RunProgram and returns its result.
 */
#include "child_process.h"

#include "process.h"

namespace host {

int RunThisExecutable(const std::vector<std::string>& arguments) { return RunProgram(ExecutablePath(), arguments); }

}  // namespace host
