/*
 * Opens the module's shared library and fills a table with the address of each export the host
 * calls. LoadModule comes first and keeps the library handle in the same table as the pointers;
 * UnloadModule takes that handle back and clears the pointers with it. One lookup list serves both
 * platforms, with a macro spelling each name the way that platform exports it.
 */
#include "module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

template <class F>
bool Find(void* module, const char* name, F* slot, std::string* error) {
#ifdef _WIN32
  // Through void*, as dlsym answers: FARPROC is a function type of its own.
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  void* address = dlsym(module, name);
#endif
  if (!address) {
    *error = std::string("missing export ") + name;
    return false;
  }
  *slot = reinterpret_cast<F>(address);
  return true;
}

}  // namespace

bool LoadModule(ModuleFunctions* f, std::string* error) {
  const std::string folder = ExecutableFolder();
  const std::string path = folder + ORVANE_MODULE_NAME;
#ifdef _WIN32
  void* module = LoadLibraryA(path.c_str());
// The 32-bit stdcall spelling, where the number is the bytes of arguments: NAME(OV_ReadFile, 16)
// gives "_OV_ReadFile@16".
#define NAME(plain, bytes) "_" #plain "@" #bytes
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) module = dlopen((folder + "../lib/" ORVANE_MODULE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
#define NAME(plain, bytes) #plain
#endif
  if (!module) {
    *error = "cannot load the module " + path;
#ifndef _WIN32
    if (const char* why = dlerror()) *error += std::string(": ") + why;
#endif
    return false;
  }
  // Stored before the lookups, so after a missing export the caller still holds the handle and can
  // hand the table to UnloadModule. The && chain stops at the first missing name, which is the one
  // `error` reports.
  f->module = module;
  return Find(module, NAME(OV_OpenFile, 8), &f->OpenFile, error) &&
         Find(module, NAME(OV_OpenFile2, 12), &f->OpenFile2, error) &&
         Find(module, NAME(OV_CloseFile, 4), &f->CloseFile, error) &&
         Find(module, NAME(OV_GetFileLength, 4), &f->GetFileLength, error) &&
         Find(module, NAME(OV_SetFilePointer, 20), &f->SetFilePointer, error) &&
         Find(module, NAME(OV_ReadFile, 16), &f->ReadFile, error) &&
         Find(module, NAME(OV_WriteFile, 16), &f->WriteFile, error) &&
         Find(module, NAME(OV_WriteFileEx, 20), &f->WriteFileEx, error) &&
         Find(module, NAME(OV_ReleaseOverlap, 4), &f->ReleaseOverlap, error) &&
         Find(module, NAME(OV_DeleteFile, 4), &f->DeleteContent, error) &&
         Find(module, NAME(OV_FlushFileBuffers, 4), &f->FlushFileBuffers, error) &&
         Find(module, NAME(OV_FlushFileBufferRange, 20), &f->FlushFileBufferRange, error);
#undef NAME
}

bool UnloadModule(ModuleFunctions* f) {
  // Copied out before the reset, so a second call finds null and returns false instead of
  // releasing twice.
  void* module = f->module;
  *f = ModuleFunctions{};
  if (!module) return false;
#ifdef _WIN32
  return FreeLibrary(static_cast<HMODULE>(module)) != 0;
#else
  return dlclose(module) == 0;
#endif
}

std::uint32_t ThreadLastError() {
#ifdef _WIN32
  return GetLastError();
#else
  return 0;
#endif
}

}  // namespace host
