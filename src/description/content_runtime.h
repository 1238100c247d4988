// What the module learns about a content while it is open or parked, and what a delete
// changes in it, shared by all its handles. None of it goes into the header image,
// which stays as it was read; only the available length starts from a value the
// description gives.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/sync.h"

namespace orvane {

// What the one-file probe of the content's opens found.
enum class SingleFileProbe : std::uint8_t {
  NOT_TRIED,  // no open has looked for the one-file form yet
  OPENED,     // an open found and opened it; later opens open it too
  MISSING,    // it was not there; later opens use the piece files without looking
};

constexpr std::uint64_t VOLUME_UNIT_PROBED = std::uint64_t(1) << 32;

struct ContentRuntime {
  // Serialises the one-file probes of the content's opens.
  Mutex singleFileProbe;
  SingleFileProbe singleFile = SingleFileProbe::NOT_TRIED;  // guarded by `singleFileProbe`
  // The unbuffered write unit of the p folder's volume as the first writable open
  // probed it: 0 not probed yet, else VOLUME_UNIT_PROBED plus the unit (0 when the
  // probe found none). The folder never changes, so later writable opens take it from
  // here instead of asking the system again.
  std::atomic<std::uint64_t> volumeUnit{0};
  // The available length the reads go by: the header's bytes 8-15 when the entry is
  // built, then moved by the reads' corrections (pieces/read_open.cpp). Handles change
  // it without a lock (relaxed): it only steers which folder a read tries first.
  std::atomic<std::uint64_t> availableLength{0};
  // Set by a delete while handles of the content may still read the entry
  // (registry/content_registry.cpp); never cleared. A forgotten content reads as length
  // 0, fails new opens and is destroyed instead of parked when its last handle closes.
  std::atomic<bool> forgotten{false};
};

}  // namespace orvane
