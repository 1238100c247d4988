// Loads the module the way a host program does and looks its twelve functions up.
#pragma once

#include <cstdint>
#include <string>

#include "orvane.h"
#include "process.h"

namespace host {

struct ModuleFunctions {
  decltype(&OV_OpenFile) OpenFile = nullptr;
  decltype(&OV_OpenFile2) OpenFile2 = nullptr;
  decltype(&OV_CloseFile) CloseFile = nullptr;
  decltype(&OV_GetFileLength) GetFileLength = nullptr;
  decltype(&OV_SetFilePointer) SetFilePointer = nullptr;
  decltype(&OV_ReadFile) ReadFile = nullptr;
  decltype(&OV_WriteFile) WriteFile = nullptr;
  decltype(&OV_WriteFileEx) WriteFileEx = nullptr;
  decltype(&OV_ReleaseOverlap) ReleaseOverlap = nullptr;
  decltype(&OV_DeleteFile) DeleteContent = nullptr;  // not DeleteFile: a <windows.h> macro
  decltype(&OV_FlushFileBuffers) FlushFileBuffers = nullptr;
  decltype(&OV_FlushFileBufferRange) FlushFileBufferRange = nullptr;
  void* module = nullptr;  // the loaded module itself
};

// Loads the module from the folder of the running executable (or, for an installed
// kit, from ../lib beside it); false with `error` set when it or one of the functions
// is missing.
bool LoadModule(ModuleFunctions* functions, std::string* error);

// Gives the module back, as FreeLibrary or dlclose; the last one unloads it. Its thread
// keeps running without its code afterwards, so a process that unloads the module must
// end soon after. True when the system accepted it.
bool UnloadModule(ModuleFunctions* functions);

// The calling thread's last error (GetLastError) on Windows, where a failed open leaves
// its cause there; 0 elsewhere.
std::uint32_t ThreadLastError();

}  // namespace host
