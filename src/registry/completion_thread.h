// The module's one background thread: finishes small whole-file writes and drops
// parked entries when the port has been quiet.
#pragma once

namespace orvane {

// Entry point given to the OS layer's thread start, with the CompletionPort it serves.
// Returns only when that port's owner stops it.
void CompletionThreadMain(void* completionPort);

}  // namespace orvane
