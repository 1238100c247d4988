// The module's one background thread: finishes small whole-file writes and drops
// parked entries when the port has been quiet.
#pragma once

namespace orvane {

// Entry point given to the OS layer's thread start; never returns.
void CompletionThreadMain(void* unused);

}  // namespace orvane
