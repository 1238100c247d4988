// What a host process provides before it calls the module: the socket library on
// Windows (the module relies on the host for it), and a clean stop on Ctrl-C.
#pragma once

namespace orvane_tool {

// Starts the socket library where the system needs it; once per process.
void StartHostServices();

// From now on Ctrl-C (and a termination request) only sets the flag below.
void CatchInterrupt();
bool Interrupted();

}  // namespace orvane_tool
