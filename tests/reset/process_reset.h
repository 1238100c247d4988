// Puts parts of the process back to their state at load, so that a test (or the
// benchmark) can start the module afresh under another OS layer or settings file. Built
// only into test programs and the benchmark; the module itself holds none of this.
#pragma once

namespace orvane {

// Forgets the start-up, so the next open runs it again with whatever settings file the
// test layer's executable path now points at: the settings back to their values at
// load, the pool released, the log channel cleared, the data folder forgotten, the log
// address back to the one before a "logport" setting moved it. Keeps the completion
// port and its thread. Refused (false) while a handle is open.
bool TestResetStartUp();

// Releases the pool's region through the OS layer and returns it to "not set up", so a
// test can set the pool up with another size. No block may be in use.
void BlockCacheTestReset();

// Forgets the error log's path and the kept data folder, so the next line works them
// out again from what the OS layer reports then.
void TestResetErrorLogPath();

// Forgets the kept data folder, so the next LocateAppData looks again through whatever
// OS layer is installed then.
void TestForgetAppData();

// Back to the log client's state at load: no channel, no stream, no server event;
// nothing is sent. Call it while the OS layer that opened the stream is still installed,
// so its handles are closed by the layer that made them.
void ClearLogChannel();

}  // namespace orvane
