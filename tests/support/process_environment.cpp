#include "support/process_environment.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace orvane::test {

void SetProcessVariable(const std::string& name, const char* value) {
#ifdef _WIN32
  // The process's own block, which GetEnvironmentVariableW reads (ASCII names and values).
  std::wstring wideName(name.begin(), name.end());
  std::wstring wideValue = value ? std::wstring(value, value + std::string(value).size()) : std::wstring();
  ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
#else
  if (value)
    ::setenv(name.c_str(), value, 1);
  else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace orvane::test
