// A host write cut into cache steps, with the write throttle between them; a failure
// kept since the last call answers this one.
#include "cache/write_path.h"

#include <algorithm>
#include <new>

#include "cache/cache_write.h"
#include "config/settings.h"
#include "config/throttle.h"
#include "os/os.h"

namespace orvane {

namespace {

std::uint32_t WriteSteps(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position,
                         const std::uint8_t* source, std::uint32_t count, std::uint32_t* done) {
  const std::uint32_t throttle = pieces.settings->writeThrottle;
  std::uint32_t remaining = count;
  while (remaining != 0) {
    const std::uint64_t stepStart = ThrottleStart(throttle);
    std::uint32_t taken = 0;
    const std::uint32_t code = CacheWrite(writeBack, pieces, position, source, remaining, &taken);
    if (code != 0) return code;
    taken = std::min(taken, remaining);
    // Nothing there to take the bytes (at or past the content's end, or no piece holds
    // the position): repeating the step would never end.
    if (taken == 0) return err::HANDLE_EOF;
    *done += taken;
    position += taken;
    source += taken;
    remaining -= taken;
    ThrottleAfter(pieces.throttle, throttle, stepStart);
  }
  return 0;
}

}  // namespace

std::uint32_t WriteContent(WriteBack& writeBack, HandlePieces& pieces, std::uint64_t& position, const void* buffer,
                           std::uint32_t count, std::uint32_t* done) {
  // A failure found since the last call is the answer to this one, which takes nothing.
  if (std::uint32_t failure = TakePendingError(pieces)) return failure;
  try {
    return WriteSteps(writeBack, pieces, position, static_cast<const std::uint8_t*>(buffer), count, done);
  } catch (const std::bad_alloc&) {
    return err::NOT_ENOUGH_MEMORY;
  }
}

}  // namespace orvane
