// Binding the optional volume functions once from Kernel32, kept for the process.
#include "os/win32/volume_functions.h"

#include "os/immortal.h"

namespace orvane::win32 {

namespace {

VolumeFunctions Bind() noexcept {
  VolumeFunctions functions;
  HMODULE kernel = ::GetModuleHandleW(L"Kernel32.dll");
  if (!kernel) kernel = ::LoadLibraryW(L"Kernel32.dll");
  if (!kernel) return functions;
  // GetProcAddress answers a generic FARPROC; the casts name the real signatures.
  functions.setFileValidData =
      reinterpret_cast<SetFileValidDataFunction>(reinterpret_cast<void*>(::GetProcAddress(kernel, "SetFileValidData")));
  functions.setFileInformationByHandle = reinterpret_cast<SetFileInformationFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetFileInformationByHandle")));
  functions.getFileInformationByHandleEx = reinterpret_cast<GetFileInformationFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "GetFileInformationByHandleEx")));
  return functions;
}

struct Bound {
  const VolumeFunctions functions = Bind();
};

}  // namespace

const VolumeFunctions& BoundVolumeFunctions() { return Immortal<Bound>().functions; }

}  // namespace orvane::win32
