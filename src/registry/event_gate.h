// The process-wide gate over the content registry and the idle list: a counter of
// threads inside or waiting and an auto-reset event. Not re-entrant.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

namespace orvane {

class EventGate {
 public:
  void enter();
  void leave();

 private:
  OsHandle Event();
  std::atomic<std::int32_t> counter_{0};
  std::atomic<OsHandle> event_{OS_INVALID_HANDLE};
};

EventGate& TheEventGate();

class GateHold {
 public:
  explicit GateHold(EventGate& gate) : gate_(gate) { gate_.enter(); }
  ~GateHold() { gate_.leave(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  EventGate& gate_;
};

}  // namespace orvane
