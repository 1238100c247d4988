// The process-wide gate over the content registry and the idle list: one lock, held
// only for short map and list work. Not re-entrant.
#pragma once

#include "os/sync.h"

namespace orvane {

class EventGate {
 public:
  void enter() { lock_.Lock(); }
  void leave() { lock_.Unlock(); }

 private:
  Mutex lock_;  // needs no event made on first use, so entering can never fail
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
