// SetFileValidData, SetFileInformationByHandle and GetFileInformationByHandleEx, looked
// up in Kernel32 at run time because older systems lack them. Bound once, while the module is loaded.
#pragma once

#include "os/win32/win32.h"

namespace orvane::win32 {

using SetFileValidDataFunction = BOOL(WINAPI*)(HANDLE file, LONGLONG validDataLength);
using SetFileInformationFunction = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                                 DWORD size);
using GetFileInformationFunction = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                                 DWORD size);

struct VolumeFunctions {
  SetFileValidDataFunction setFileValidData = nullptr;  // null: not on this system
  SetFileInformationFunction setFileInformationByHandle = nullptr;
  GetFileInformationFunction getFileInformationByHandleEx = nullptr;
};

const VolumeFunctions& BoundVolumeFunctions();

}  // namespace orvane::win32
