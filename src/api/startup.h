// The one-time start-up of the process, run by the first open.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "pieces/volume_functions.h"

namespace orvane {

struct Process;

// Binds the volume functions, makes the completion port and its thread, reads the
// settings file, sets up the pool and the log channel. Runs once; opens that arrive
// meanwhile wait for it. False when it ran out of memory: nothing read is final then,
// the open fails, and the next open runs the start-up again.
bool StartUp(Process& process);

// Whether the start-up of the process has completed.
bool StartUpCompleted(Process& process);

// Alignment unit for unbuffered writes to files on drive `drive`.
std::uint32_t ProbeSectorSize(char16_t drive);

}  // namespace orvane
