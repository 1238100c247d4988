// Files and folders: opens that refuse devices and links, positioned transfers on a
// private event, sizes and attributes, file space, folders, links and syncs.
#include "os/win32/backend.h"
#include "os/win32/volume_functions.h"
#include "os/win32/win32.h"

namespace orvane::win32 {

namespace {

// Positioned synchronous I/O that also suits overlapped handles: a private event
// whose low bit is set, so a file tied to a completion port queues no packet for it.
// On a synchronous handle the system also moves the file pointer past the bytes moved.
std::uint32_t TransferAt(HANDLE file, std::uint64_t offset, void* buffer, std::uint32_t count, bool write,
                         std::uint32_t* done) {
  *done = 0;
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return LastError();
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  ov.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
  BOOL ok = write ? ::WriteFile(file, buffer, count, nullptr, &ov) : ::ReadFile(file, buffer, count, nullptr, &ov);
  std::uint32_t result = 0;
  if (!ok) result = LastError();
  if (ok || result == ERROR_IO_PENDING) {
    DWORD moved = 0;
    result = ::GetOverlappedResult(file, &ov, &moved, TRUE) ? 0 : LastError();
    *done = moved;
  }
  ::CloseHandle(event);
  return result;
}

// A reparse point that stands for another name (symbolic link, junction, mount point),
// not one that only keeps the file's own data elsewhere (deduplicated, cloud files).
// Unknown counts as a link, and so does tag 0, which no reparse point carries: Wine
// reports a folder's symbolic link so.
bool IsNameSurrogate(const std::u16string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(Wide(path), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  ::FindClose(find);
  const DWORD tag = data.dwReserved0;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || tag == 0 || IsReparseTagNameSurrogate(tag);
}

// 0 for a file that may be used: on disk (not a pipe, console or device such as NUL) and,
// with FILE_FLAG_OPEN_REPARSE_POINT, not a link itself; else why not. `followAgain` is
// set for a reparse point that is no link, which is opened again the ordinary way.
std::uint32_t Refusal(HANDLE h, const std::u16string& path, std::uint32_t flags, bool* followAgain) {
  *followAgain = false;
  if (::GetFileType(h) != FILE_TYPE_DISK) return ERROR_INVALID_FUNCTION;
  if (!(flags & FILE_FLAG_OPEN_REPARSE_POINT)) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  if (IsNameSurrogate(path)) return err::STOPPED_ON_SYMLINK;
  *followAgain = true;
  return 0;
}

}  // namespace

std::uint32_t Win32Os::OpenFile(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition, std::uint32_t flags, OsHandle* file) {
  *file = OS_INVALID_HANDLE;
  HANDLE h = ::CreateFileW(Wide(path), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  bool followAgain = false;
  if (std::uint32_t refused = Refusal(h, path, flags, &followAgain)) {
    ::CloseHandle(h);
    return refused;
  }
  if (followAgain) {
    ::CloseHandle(h);
    flags &= ~static_cast<std::uint32_t>(FILE_FLAG_OPEN_REPARSE_POINT);
    h = ::CreateFileW(Wide(path), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    if (std::uint32_t refused = Refusal(h, path, flags, &followAgain)) {
      ::CloseHandle(h);
      return refused;
    }
  }
  *file = FromHandle(h);
  return 0;
}

std::uint32_t Win32Os::CloseHandle(OsHandle handle) { return Check(::CloseHandle(ToHandle(handle))); }

std::uint32_t Win32Os::Read(OsHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD moved = 0;
  BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &moved, nullptr);
  *done = moved;
  return Check(ok);
}

std::uint32_t Win32Os::Write(OsHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  DWORD moved = 0;
  BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &moved, nullptr);
  *done = moved;
  return Check(ok);
}

std::uint32_t Win32Os::ReadAt(OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,
                              std::uint32_t* done) {
  std::uint32_t result = TransferAt(ToHandle(file), offset, buffer, count, false, done);
  // A read at or past the end is an empty read, as on a synchronous handle.
  if (result == ERROR_HANDLE_EOF) {
    *done = 0;
    return 0;
  }
  return result;
}

std::uint32_t Win32Os::WriteAt(OsHandle file, std::uint64_t offset, const void* buffer, std::uint32_t count,
                               std::uint32_t* done) {
  return TransferAt(ToHandle(file), offset, const_cast<void*>(buffer), count, true, done);
}

std::uint32_t Win32Os::SetFilePointer(OsHandle file, std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return Check(::SetFilePointerEx(ToHandle(file), distance, nullptr, FILE_BEGIN));
}

std::uint32_t Win32Os::SetEndOfFile(OsHandle file) { return Check(::SetEndOfFile(ToHandle(file))); }

std::uint32_t Win32Os::GetFileSize(OsHandle file, std::uint64_t* size) {
  LARGE_INTEGER value{};
  BOOL ok = ::GetFileSizeEx(ToHandle(file), &value);
  *size = ok ? static_cast<std::uint64_t>(value.QuadPart) : 0;
  return Check(ok);
}

std::uint32_t Win32Os::GetFileAttributesOf(OsHandle file, std::uint32_t* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(ToHandle(file), &info);
  *attributes = ok ? info.dwFileAttributes : 0;
  return Check(ok);
}

std::uint32_t Win32Os::GetPathAttributes(const std::u16string& path, std::uint32_t* attributes) {
  *attributes = 0;
  const DWORD found = ::GetFileAttributesW(Wide(path));
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  *attributes = found;
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) && !IsNameSurrogate(path)) *attributes &= ~FILE_ATTRIBUTE_REPARSE_POINT;
  return 0;
}

std::uint32_t Win32Os::SetFileAttributesAt(const std::u16string& path, std::uint32_t attributes) {
  return Check(::SetFileAttributesW(Wide(path), attributes));
}

std::uint32_t Win32Os::SetLastWriteTime(OsHandle file, std::uint64_t fileTime) {
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(fileTime);
  written.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  return Check(::SetFileTime(ToHandle(file), nullptr, nullptr, &written));
}

std::uint32_t Win32Os::SetValidData(OsHandle file, std::uint64_t length) {
  SetFileValidDataFunction setFileValidData = BoundVolumeFunctions().setFileValidData;
  if (!setFileValidData) return ERROR_INVALID_FUNCTION;
  return Check(setFileValidData(ToHandle(file), static_cast<LONGLONG>(length)));
}

std::uint32_t Win32Os::SetEndOfFileInfo(OsHandle file, std::uint64_t size) {
  SetFileInformationFunction setInformation = BoundVolumeFunctions().setFileInformationByHandle;
  if (!setInformation) return ERROR_INVALID_FUNCTION;
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return Check(setInformation(ToHandle(file), FileEndOfFileInfo, &info, sizeof info));
}

std::uint32_t Win32Os::CreateFolder(const std::u16string& path) {
  return Check(::CreateDirectoryW(Wide(path), nullptr));
}

// A deleted file that is still open stays in its folder until its last handle closes,
// marked delete-pending: it counts as having no name left.
std::uint32_t Win32Os::GetLinkCount(const std::u16string& path, OsHandle file, std::uint32_t* links) {
  *links = 0;
  HANDLE own = INVALID_HANDLE_VALUE;
  HANDLE h = ToHandle(file);
  if (!IsValidHandle(file)) {
    own = ::CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE) return LastError();
    h = own;
  }
  std::uint32_t result = 0;
  FILE_STANDARD_INFO standard{};
  GetFileInformationFunction query = BoundVolumeFunctions().getFileInformationByHandleEx;
  if (query && query(h, FileStandardInfo, &standard, sizeof standard)) {
    *links = standard.DeletePending ? 0 : static_cast<std::uint32_t>(standard.NumberOfLinks);
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    result = Check(::GetFileInformationByHandle(h, &info));
    *links = info.nNumberOfLinks;
  }
  if (own != INVALID_HANDLE_VALUE) ::CloseHandle(own);
  return result;
}

// The same volume and file index as the file `path` opens now.
std::uint32_t Win32Os::IsFileAtPath(OsHandle file, const std::u16string& path, bool* same) {
  *same = false;
  BY_HANDLE_FILE_INFORMATION held{};
  if (!::GetFileInformationByHandle(ToHandle(file), &held)) return LastError();
  HANDLE named = ::CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const std::uint32_t code = LastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : code;
  }
  BY_HANDLE_FILE_INFORMATION now{};
  const std::uint32_t result = Check(::GetFileInformationByHandle(named, &now));
  ::CloseHandle(named);
  *same = result == 0 && now.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
          now.nFileIndexHigh == held.nFileIndexHigh && now.nFileIndexLow == held.nFileIndexLow;
  return result;
}

// The system keeps the name of a file that a handle holds until the last handle closes,
// even after a delete with delete sharing.
std::uint32_t Win32Os::OpenFilesHoldNames(bool* hold) {
  *hold = true;
  return 0;
}

// Flushes the file's cached data and its metadata. On NTFS this also forces the volume's
// log up to the file's last change, and the log holds the file's creation and its entry
// in the folder, so a new name is durable with it.
std::uint32_t Win32Os::SyncFile(OsHandle file) { return Check(::FlushFileBuffers(ToHandle(file))); }

// Nothing to do: NTFS journals every change to a folder, and the sync of a file that
// was created there flushes the journal past its entry (SyncFile). A folder handle
// would also need backup semantics and write access to be flushed at all.
std::uint32_t Win32Os::SyncFolder(const std::u16string&) { return 0; }

std::uint32_t Win32Os::AppendToFile(const std::u16string& path, const void* data, std::uint32_t count) {
  HANDLE h = ::CreateFileW(Wide(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  DWORD written = 0;
  std::uint32_t result = Check(::WriteFile(h, data, count, &written, nullptr));
  if (result == 0 && written != count) result = ERROR_WRITE_FAULT;
  std::uint32_t closed = Check(::CloseHandle(h));
  return result != 0 ? result : closed;
}

}  // namespace orvane::win32

namespace orvane {

std::u16string SystemPathText(const std::u16string& modulePath) { return modulePath; }

}  // namespace orvane
