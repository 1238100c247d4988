// A layer that reports one chosen local time, so lines that carry the time of day
// can be compared whole.
#pragma once

#include "os/os.h"

namespace orvane::test {

class FixedTimeOs : public OsWrapper {
 public:
  explicit FixedTimeOs(OsLayer* target) : OsWrapper(target) {}
  OsLocalTime LocalTime() override { return now; }

  OsLocalTime now{2024, 3, 9, 7, 5, 1};
};

}  // namespace orvane::test
