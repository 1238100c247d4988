// Sets or removes an environment variable of the test process, as a host's launcher
// would, where the module's backend reads it.
#pragma once

#include <string>

namespace orvane::test {

// Null removes the variable.
void SetProcessVariable(const std::string& name, const char* value);

}  // namespace orvane::test
