// Included by every support header: a test executable that uses the support library
// talks to a log server address of its own process (support/log_server.h) from before
// `main` on, whether or not a test layer is installed.
#pragma once

namespace orvane::test {

// Sets the OS layer's log server address to this process's own; answers true.
bool UseOwnLogServerAddress();

inline const bool ownLogServerAddress = UseOwnLogServerAddress();

}  // namespace orvane::test
