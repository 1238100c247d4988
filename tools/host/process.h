// Starting programs the way a user's shell would, for the tool and for tests that run
// it: arguments passed as given, output inherited or sent to files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Full path of the running executable.
std::string ExecutablePath();

// Folder of the running executable with a trailing separator.
std::string ExecutableFolder();

struct ProgramOutput {
  std::string stdoutFile;  // empty: inherited
  std::string stderrFile;  // empty: inherited
};

// A started program; Wait gives its exit code, or -1 when it could not be started or
// did not exit normally.
struct StartedProgram {
  std::intptr_t process = -1;  // pid, or the process handle on Windows
};

StartedProgram StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramOutput& output = {});
int WaitProgram(StartedProgram& program);

// Sets an environment variable of this process, which the programs it starts from now
// on inherit.
void SetChildEnvironment(const std::string& name, const std::string& value);

inline int RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const ProgramOutput& output = {}) {
  StartedProgram started = StartProgram(path, arguments, output);
  return WaitProgram(started);
}

}  // namespace host
