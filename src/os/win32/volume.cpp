// Volumes: cluster geometry, a drive's first disk and its physical sector, and a
// folder's unbuffered unit, asked of the devices for queries only.
#include <cstdio>

#include "os/win32/backend.h"
#include "os/win32/win32.h"

#include <winioctl.h>

namespace orvane::win32 {

// The answers are read at their documented sizes.
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32, "one extent");
static_assert(sizeof(STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR) == 28, "access alignment answer");

namespace {

// A device opened for queries only; reading attributes needs no administrator.
HANDLE OpenDevice(const wchar_t* name) {
  return ::CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

std::uint32_t QueryDevice(const wchar_t* name, DWORD control, void* question, DWORD questionSize, void* answer,
                          DWORD answerSize) {
  HANDLE device = OpenDevice(name);
  if (device == INVALID_HANDLE_VALUE) return LastError();
  DWORD returned = 0;
  // Check reads the last error here, before CloseHandle can change it.
  std::uint32_t result =
      Check(::DeviceIoControl(device, control, question, questionSize, answer, answerSize, &returned, nullptr));
  ::CloseHandle(device);
  return result;
}

}  // namespace

std::uint32_t Win32Os::GetClusterGeometry(char16_t drive, std::uint32_t* sectorsPerCluster,
                                          std::uint32_t* bytesPerSector) {
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  BOOL ok = ::GetDiskFreeSpaceW(root, &sectors, &bytes, &freeClusters, &clusters);
  *sectorsPerCluster = sectors;
  *bytesPerSector = bytes;
  return Check(ok);
}

std::uint32_t Win32Os::GetVolumeFirstDisk(char16_t drive, std::uint32_t* diskNumber) {
  *diskNumber = 0;
  const wchar_t volume[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(drive), L':', 0};
  VOLUME_DISK_EXTENTS extents{};
  std::uint32_t result =
      QueryDevice(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof extents);
  if (result != 0) return result;
  // Without this check the zeroed extent would pass for disk 0.
  if (extents.NumberOfDiskExtents == 0) return ERROR_NOT_SUPPORTED;
  *diskNumber = extents.Extents[0].DiskNumber;
  return 0;
}

std::uint32_t Win32Os::GetDiskPhysicalSector(std::uint32_t diskNumber, std::uint32_t* bytesPerPhysicalSector) {
  *bytesPerPhysicalSector = 0;
  // The longest name fits: 17 characters of prefix, 10 digits and the terminator make 28.
  wchar_t disk[40];
  std::swprintf(disk, sizeof disk / sizeof disk[0], L"\\\\.\\PhysicalDrive%u", diskNumber);
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageAccessAlignmentProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
  std::uint32_t result =
      QueryDevice(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &alignment, sizeof alignment);
  if (result != 0) return result;
  *bytesPerPhysicalSector = alignment.BytesPerPhysicalSector;
  return 0;
}

std::uint32_t Win32Os::GetFolderIoUnit(const std::u16string& folder, std::uint32_t* unit) {
  // Windows finds the unit through the drive letter (the three calls above).
  *unit = 0;
  return ERROR_NOT_SUPPORTED;
}

}  // namespace orvane::win32
