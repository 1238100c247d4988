// Where the C++ runtime linked into the module keeps each thread's exception state.
#pragma once

namespace orvane::win32 {

// Takes the two thread slots every thread's exception state lives in: at load, or at
// the runtime's first use of that state if it comes earlier.
void TakeThreadExceptionSlots();

}  // namespace orvane::win32
