// Progress of a long copy on stderr: a bar with bytes, rate and time left when stderr
// is a terminal, one final line otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvane_tool {

class Progress {
 public:
  Progress(std::string verb, std::uint64_t total);
  void Update(std::uint64_t done);
  // The final line: "put 40.0 MiB in 0:01, 85.3 MB/s".
  void Finish(std::uint64_t done);
  double Seconds() const;

 private:
  std::string verb_;
  std::uint64_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// Whether stderr is a terminal.
bool StderrIsTerminal();

}  // namespace orvane_tool
