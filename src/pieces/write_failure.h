// How the write-out and flush paths answer: one result type, one keeper of the first
// failure, one error-log line for a failed write.
//
// The rule for a failed write-out, whether its call failed at once or the write failed
// when it completed (an overlapped write, a small piece written whole on the completion
// thread): the bytes stay buffered for the next flush to write again, and the failure
// is kept (FirstFailure in HandlePieces) until the next write or flush answers it; every
// flush answers a failure that lasts, none retries it in a loop. cache/flush.h tells how
// the flushes apply it.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct ErrorLog;

// 0, or the Win32 error code of a failure. [[nodiscard]]: an answer is either passed on
// or marked as told elsewhere, never dropped unread.
class [[nodiscard]] WriteResult {
 public:
  constexpr WriteResult(std::uint32_t code = 0) : code_(code) {}  // NOLINT: codes convert both ways
  constexpr operator std::uint32_t() const { return code_; }      // NOLINT
  constexpr bool failed() const { return code_ != 0; }
  constexpr std::uint32_t code() const { return code_; }
  // The failure is not answered here: it was logged where it happened, or stays kept
  // for the next answer.
  constexpr void AnsweredElsewhere() const {}

 private:
  std::uint32_t code_;
};

// The first failure of a sequence of steps; later ones were logged where they happened.
class FirstFailure {
 public:
  void Keep(std::uint32_t code) {
    if (code_ == 0) code_ = code;
  }
  // The failure kept, which is then forgotten.
  WriteResult Take() {
    const std::uint32_t code = code_;
    code_ = 0;
    return code;
  }
  void Clear() { code_ = 0; }
  WriteResult Get() const { return code_; }
  operator std::uint32_t() const { return code_; }  // NOLINT: read as the code it holds

 private:
  std::uint32_t code_ = 0;
};

// The error-log line of a write that failed: "<path> -- write err(<code>)!". A line
// that finds no memory is lost; the failure is kept all the same.
void LogWriteFailure(ErrorLog& log, const std::u16string& path, std::uint32_t code);

}  // namespace orvane
