/*
 * Draws a bar on stderr that overwrites itself, then replaces it with a summary line. The
 * constructor starts the clock and finds out once whether stderr is a terminal; Update draws only
 * if it is, while Finish prints either way. Both take the bytes done so far, not an increment.
 */
#include "progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "sizes.h"

namespace orvane_tool {

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(2) != 0;
#endif
}

Progress::Progress(std::string verb, std::uint64_t total)
    : verb_(std::move(verb)),
      total_(total),
      terminal_(StderrIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double Progress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(std::uint64_t done) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one redraw in 100 ms, but reaching the total is drawn at once. As lastDraw_ begins at
  // start_, a short copy shows no early bar.
  if (now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) return;
  lastDraw_ = now;
  const double seconds = Seconds();
  const double fraction = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
  constexpr int WIDTH = 30;
  std::string bar(WIDTH, ' ');
  for (int i = 0; i < static_cast<int>(fraction * WIDTH) && i < WIDTH; ++i) bar[i] = '=';
  // Assumes the average rate so far: 10 of 40 bytes after 2 s leaves 2 * 30 / 10 = 6 s.
  const double left = done ? seconds * static_cast<double>(total_ - done) / static_cast<double>(done) : 0;
  std::fprintf(stderr, "\r%s [%s] %s / %s  %s  %s left ", verb_.c_str(), bar.c_str(), FormatBytes(done).c_str(),
               FormatBytes(total_).c_str(), FormatRate(done, seconds).c_str(), FormatDuration(left).c_str());
  std::fflush(stderr);
}

void Progress::Finish(std::uint64_t done) {
  const double seconds = Seconds();
  // Blanks 100 columns so that no tail of the bar shows behind the shorter final line.
  if (terminal_) std::fprintf(stderr, "\r%*s\r", 100, "");
  std::fprintf(stderr, "%s %s in %.2f s, %s\n", verb_.c_str(), FormatBytes(done).c_str(), seconds,
               FormatRate(done, seconds).c_str());
}

}  // namespace orvane_tool
