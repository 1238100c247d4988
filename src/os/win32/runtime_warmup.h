// Sets up, while memory is there, what the C++ runtime linked into the module would
// otherwise set up on first use with allocations that can fail.
#pragma once

namespace orvane::win32 {

// Once, at load: the runtime's emergency exception pool is reached only when malloc
// fails, and its lock is set up by the thread library on first use with an allocation
// of its own; if that fails the runtime throws again from the same place without end.
// So one exception is made from the pool at load, with malloc made to fail for it.
void WarmExceptionPool();

}  // namespace orvane::win32
