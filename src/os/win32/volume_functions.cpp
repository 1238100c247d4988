#include "os/win32/volume_functions.h"

namespace orvane::win32 {

namespace {

VolumeFunctions Bind() {
  VolumeFunctions functions;
  HMODULE kernel = ::GetModuleHandleW(L"Kernel32.dll");
  if (!kernel) kernel = ::LoadLibraryW(L"Kernel32.dll");
  if (!kernel) return functions;
  // GetProcAddress answers a generic FARPROC; the casts name the real signatures.
  functions.setFileValidData = reinterpret_cast<SetFileValidDataFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetFileValidData")));
  functions.setFileInformationByHandle = reinterpret_cast<SetFileInformationFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetFileInformationByHandle")));
  return functions;
}

}  // namespace

const VolumeFunctions& BoundVolumeFunctions() {
  // A function-local static is initialised once even when threads race to it.
  static const VolumeFunctions functions = Bind();
  return functions;
}

}  // namespace orvane::win32
