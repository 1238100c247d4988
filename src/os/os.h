// The one door to the operating system. Every system call the module makes goes
// through the process-wide `Os()` object, so tests can put a wrapper in front of it.
//
// Vocabulary: every call that can fail returns a Win32 error code (0 = success) on
// both platforms; the POSIX backend maps errno in one table. Paths are UTF-16 with
// backslashes; the POSIX backend turns `\` into `/` and UTF-16 into UTF-8 at its edge.
// No module logic lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Opaque handle of a file, event, completion port or socket.
using OsHandle = std::uintptr_t;
constexpr OsHandle OS_INVALID_HANDLE = ~OsHandle(0);

inline bool IsValidHandle(OsHandle h) { return h != OS_INVALID_HANDLE && h != 0; }

// Win32 error codes used by the module.
namespace err {
constexpr std::uint32_t OK = 0;
constexpr std::uint32_t INVALID_FUNCTION = 1;
constexpr std::uint32_t FILE_NOT_FOUND = 2;
constexpr std::uint32_t PATH_NOT_FOUND = 3;
constexpr std::uint32_t TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ACCESS_DENIED = 5;
constexpr std::uint32_t INVALID_HANDLE = 6;
constexpr std::uint32_t NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t INVALID_BLOCK = 9;
constexpr std::uint32_t BAD_FORMAT = 11;
constexpr std::uint32_t INVALID_DATA = 13;
constexpr std::uint32_t WRITE_FAULT = 29;
constexpr std::uint32_t READ_FAULT = 30;
constexpr std::uint32_t SHARING_VIOLATION = 32;
constexpr std::uint32_t HANDLE_EOF = 38;
constexpr std::uint32_t NOT_SUPPORTED = 50;
constexpr std::uint32_t INVALID_PARAMETER = 87;
constexpr std::uint32_t DISK_FULL = 112;
constexpr std::uint32_t ALREADY_EXISTS = 183;
constexpr std::uint32_t ENVVAR_NOT_FOUND = 203;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t DELETE_PENDING = 303;
constexpr std::uint32_t STOPPED_ON_SYMLINK = 681;
constexpr std::uint32_t IO_PENDING = 997;
}  // namespace err

// Win32 values of the file-open parameters; the POSIX backend understands the same bits.
namespace fileopen {
constexpr std::uint32_t GENERIC_READ_ACCESS = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE_ACCESS = 0x40000000u;
constexpr std::uint32_t GENERIC_ALL_ACCESS = 0x10000000u;
constexpr std::uint32_t SHARE_ALL = 7;  // read, write and delete
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t ATTRIBUTE_SPARSE = 0x200;
constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;  // a link (a name surrogate) only
// The file itself, never what a link there points to: OpenFile refuses a link at the
// path's last component with STOPPED_ON_SYMLINK (and creates nothing through it).
constexpr std::uint32_t FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr std::uint32_t FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr std::uint32_t FLAG_NO_BUFFERING = 0x20000000u;
constexpr std::uint32_t FLAG_OVERLAPPED = 0x40000000u;
constexpr std::uint32_t FLAG_WRITE_THROUGH = 0x80000000u;
}  // namespace fileopen

// Laid out as the Win32 OVERLAPPED, so a completion's address is the record's address.
// `internal` holds the status (0 done, else a Win32 code) and `internalHigh` the bytes
// moved once the operation has completed.
struct OsOverlapped {
  std::uintptr_t internal = 0;
  std::uintptr_t internalHigh = 0;
  std::uint32_t offset = 0;
  std::uint32_t offsetHigh = 0;
  OsHandle event = 0;

  void SetOffset(std::uint64_t o) {
    offset = static_cast<std::uint32_t>(o);
    offsetHigh = static_cast<std::uint32_t>(o >> 32);
  }
  std::uint64_t Offset() const { return (std::uint64_t(offsetHigh) << 32) | offset; }
};

struct OsLocalTime {
  unsigned year, month, day, hour, minute, second;
};

using OsThreadMain = void (*)(void* argument);

// The calls that can fail; each returns a Win32 error code. One list, so the
// interface, the forwarding wrapper and the test layer's fault hooks never drift.
// X(name, (parameters), (arguments))
// Laid out by hand, one call per entry.
// clang-format off
#define ORVANE_OS_CALLS(X)                                                                      \
  /* Files. `access`, `share`, `disposition`, `flags` take the Win32 bits above. Only a */   \
  /* regular file opens, and never waits for a peer: a FIFO, device or socket is refused */   \
  /* with INVALID_FUNCTION, a folder with ACCESS_DENIED. */                                    \
  X(OpenFile, (const std::u16string& path, std::uint32_t access, std::uint32_t share,           \
               std::uint32_t disposition, std::uint32_t flags, OsHandle* file),                 \
    (path, access, share, disposition, flags, file))                                            \
  X(CloseHandle, (OsHandle handle), (handle))                                                   \
  /* Synchronous read/write at the file pointer; `done` gets the bytes moved. */               \
  X(Read, (OsHandle file, void* buffer, std::uint32_t count, std::uint32_t* done),              \
    (file, buffer, count, done))                                                                \
  X(Write, (OsHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done),       \
    (file, buffer, count, done))                                                                \
  /* Synchronous positioned read/write; works on overlapped handles too. */                    \
  X(ReadAt, (OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,            \
             std::uint32_t* done),                                                              \
    (file, offset, buffer, count, done))                                                        \
  X(WriteAt, (OsHandle file, std::uint64_t offset, const void* buffer, std::uint32_t count,     \
              std::uint32_t* done),                                                             \
    (file, offset, buffer, count, done))                                                        \
  /* A read on an overlapped handle that is waited for at once, through the caller's event */ \
  /* (left signalled): the one I/O of that event in flight. At or past the end it fails */  \
  /* with HANDLE_EOF, as an overlapped read does. */                                        \
  X(ReadAtWithEvent, (OsHandle file, std::uint64_t offset, void* buffer, std::uint32_t count,   \
                      std::uint32_t* done, OsHandle event),                                     \
    (file, offset, buffer, count, done, event))                                                 \
  /* Overlapped I/O at `ov->Offset()`: 0 completed at once, IO_PENDING issued, else failed. */ \
  /* The event of `ov` (manual reset) is signalled on completion. */                           \
  X(ReadOverlapped, (OsHandle file, void* buffer, std::uint32_t count, OsOverlapped* ov),       \
    (file, buffer, count, ov))                                                                  \
  X(WriteOverlapped, (OsHandle file, const void* buffer, std::uint32_t count,                   \
                      OsOverlapped* ov),                                                        \
    (file, buffer, count, ov))                                                                  \
  /* Result of an overlapped operation; waits for it when `wait`. */                           \
  X(GetOverlappedResult, (OsHandle file, OsOverlapped* ov, std::uint32_t* done, bool wait),     \
    (file, ov, done, wait))                                                                     \
  X(SetFilePointer, (OsHandle file, std::uint64_t offset), (file, offset))                      \
  X(SetEndOfFile, (OsHandle file), (file))                                                      \
  X(GetFileSize, (OsHandle file, std::uint64_t* size), (file, size))                            \
  X(GetFileAttributesOf, (OsHandle file, std::uint32_t* attributes), (file, attributes))        \
  X(SetFileAttributesAt, (const std::u16string& path, std::uint32_t attributes),                \
    (path, attributes))                                                                         \
  /* The entry at `path` itself, a link not followed (GetFileAttributesW): DIRECTORY, */       \
  /* REPARSE_POINT for a link (symbolic link, junction), ARCHIVE for any other entry. */      \
  X(GetPathAttributes, (const std::u16string& path, std::uint32_t* attributes),                 \
    (path, attributes))                                                                         \
  /* Last-write time as a FILETIME (100 ns since 1601); other times stay. */                   \
  X(SetLastWriteTime, (OsHandle file, std::uint64_t fileTime), (file, fileTime))                \
  /* FSCTL_SET_SPARSE; may answer IO_PENDING on an overlapped handle. */                       \
  X(MarkSparse, (OsHandle file, OsOverlapped* ov), (file, ov))                                  \
  /* SetFileValidData and SetFileInformationByHandle(FileEndOfFileInfo). */                    \
  X(SetValidData, (OsHandle file, std::uint64_t length), (file, length))                        \
  X(SetEndOfFileInfo, (OsHandle file, std::uint64_t size), (file, size))                        \
  X(CreateFolder, (const std::u16string& path), (path))                                         \
  /* Durability: a file's written bytes and size reach the disk (FlushFileBuffers, fdatasync); */  \
  /* a folder's entries (new names) reach the disk (fsync of the folder; nothing on NTFS). */  \
  X(SyncFile, (OsHandle file), (file))                                                          \
  X(SyncFolder, (const std::u16string& path), (path))                                           \
  /* Names the file still has in its folders: 0 once it was deleted (or, on Windows, is */    \
  /* to be deleted when its last handle closes). Of the open `file` (`path` then only */        \
  /* names it), or when that is invalid, of the file at `path` (2 or 3 when nothing is */       \
  /* there); never blocking. */                                                                 \
  X(GetLinkCount, (const std::u16string& path, OsHandle file, std::uint32_t* links),            \
    (path, file, links))                                                                        \
  /* Whether `path` names the open `file` still (false when nothing is there, or another */   \
  /* file is, such as one renamed over it); never blocking. */                                 \
  X(IsFileAtPath, (OsHandle file, const std::u16string& path, bool* same), (file, path, same))  \
  /* Whether a file's name stays taken while a handle holds the file, even after a delete */  \
  /* or a rename over it would have freed it (Windows: yes; POSIX systems: no). */             \
  X(OpenFilesHoldNames, (bool* hold), (hold))                                                   \
  /* Appends bytes to a file, creating it but not its folder. */                               \
  X(AppendToFile, (const std::u16string& path, const void* data, std::uint32_t count),          \
    (path, data, count))                                                                        \
  /* Volumes: GetDiskFreeSpaceW of "c:\", the first disk of volume "\\.\c:", the */             \
  /* physical sector of "\\.\PhysicalDriveN", the unbuffered unit of a folder's file system. */ \
  X(GetClusterGeometry, (char16_t drive, std::uint32_t* sectorsPerCluster,                      \
                         std::uint32_t* bytesPerSector),                                        \
    (drive, sectorsPerCluster, bytesPerSector))                                                 \
  X(GetVolumeFirstDisk, (char16_t drive, std::uint32_t* diskNumber), (drive, diskNumber))       \
  X(GetDiskPhysicalSector, (std::uint32_t diskNumber, std::uint32_t* bytesPerPhysicalSector),   \
    (diskNumber, bytesPerPhysicalSector))                                                       \
  X(GetFolderIoUnit, (const std::u16string& folder, std::uint32_t* unit), (folder, unit))       \
  /* Events. Wait answers 0 when signalled, WAIT_TIMEOUT otherwise. */                         \
  X(CreateEventObject, (bool manualReset, bool signalled, OsHandle* event),                     \
    (manualReset, signalled, event))                                                            \
  X(SetEventObject, (OsHandle event), (event))                                                  \
  X(ResetEventObject, (OsHandle event), (event))                                                \
  X(WaitForObject, (OsHandle object, std::uint32_t timeoutMs), (object, timeoutMs))             \
  /* The log server's named event: open by name (synchronise only), create (server side). */   \
  X(OpenNamedEvent, (const std::u16string& name, OsHandle* event), (name, event))               \
  X(CreateNamedEvent, (const std::u16string& name, OsHandle* event), (name, event))             \
  /* Completion port. Dequeue: 0 a completed packet, WAIT_TIMEOUT none (ov null), */           \
  /* another code a failed I/O (ov set) or a failed wait (ov null). */                         \
  X(CreateCompletionPort, (OsHandle* port), (port))                                             \
  X(AssociateWithPort, (OsHandle file, OsHandle port, std::uintptr_t key), (file, port, key))   \
  X(DequeueCompletion, (OsHandle port, std::uint32_t timeoutMs, std::uint32_t* bytes,           \
                        std::uintptr_t* key, OsOverlapped** ov),                                \
    (port, timeoutMs, bytes, key, ov))                                                          \
  X(PostCompletion, (OsHandle port, std::uint32_t bytes, std::uintptr_t key, OsOverlapped* ov), \
    (port, bytes, key, ov))                                                                     \
  X(StartThread, (OsThreadMain main, void* argument), (main, argument))                         \
  /* Virtual memory: reserve address space, commit/decommit inside it, release it. */          \
  X(ReserveMemory, (std::size_t size, void** address), (size, address))                         \
  X(CommitMemory, (void* address, std::size_t size), (address, size))                           \
  X(DecommitMemory, (void* address, std::size_t size), (address, size))                         \
  X(ReleaseMemory, (void* address, std::size_t size), (address, size))                          \
  /* Process environment. */                                                                   \
  X(FindVolumeFunctions, (bool* hasSetValidData, bool* hasSetEndOfFileInfo),                    \
    (hasSetValidData, hasSetEndOfFileInfo))                                                     \
  X(EnableVolumePrivilege, (), ())                                                              \
  X(GetCommonAppDataFolder, (std::u16string* folder), (folder))                                 \
  /* Full path of the host executable (at most 260 units), backslash form. */                  \
  X(GetExecutablePath, (std::u16string* path), (path))                                          \
  /* An environment variable that names a folder, as a full path in backslash form (a   */    \
  /* relative one is taken from the current folder). ENVVAR_NOT_FOUND when unset or empty. */ \
  X(GetEnvironmentPath, (const std::u16string& name, std::u16string* path), (name, path))       \
  /* The calling thread's last error, as a host's GetLastError reads it (Windows); POSIX */     \
  /* has no such slot and does nothing. */                                                     \
  X(SetThreadError, (std::uint32_t code), (code))                                               \
  /* UDP: an IPv4 datagram socket and one send to 127.0.0.1:port. */                           \
  X(OpenUdpSocket, (OsHandle* socket), (socket))                                                \
  X(SendUdp, (OsHandle socket, std::uint16_t port, const void* data, std::uint32_t count),      \
    (socket, port, data, count))                                                                \
  X(CloseUdpSocket, (OsHandle socket), (socket))                                                \
  /* UDP receiving, for a log server of the tests: a socket bound to 127.0.0.1:port (0: any */ \
  /* free port), the port it is bound to, and one datagram within `timeoutMs` (WAIT_TIMEOUT */ \
  /* when none came; a longer datagram is cut to `capacity`). Closed by CloseUdpSocket. */     \
  X(OpenUdpServer, (std::uint16_t port, OsHandle* socket), (port, socket))                      \
  X(GetUdpPort, (OsHandle socket, std::uint16_t* port), (socket, port))                         \
  X(ReceiveUdp, (OsHandle socket, void* buffer, std::uint32_t capacity,                         \
                 std::uint32_t* received, std::uint32_t timeoutMs),                             \
    (socket, buffer, capacity, received, timeoutMs))

// The calls with a result of their own type. X(type, name, (parameters), (arguments))
#define ORVANE_OS_PLAIN_CALLS(X)                                                                  \
  /* Profile reading with the rules of GetPrivateProfileStringW / GetPrivateProfileIntW. */       \
  /* `capacity` counts units including the terminator, as the Win32 call does. 0 with the */      \
  /* value (the fallback where the file or key is missing), or NOT_ENOUGH_MEMORY: then */         \
  /* nothing is known of the file, and the fallback must not be taken for its value. */           \
  X(std::uint32_t, ReadProfileString, (const std::u16string& file, const std::u16string& section, \
                                       const std::u16string& key, const std::u16string& fallback, \
                                       std::size_t capacity, std::u16string* value),              \
    (file, section, key, fallback, capacity, value))                                              \
  X(std::uint32_t, ReadProfileInt, (const std::u16string& file, const std::u16string& section,    \
                                    const std::u16string& key, std::int32_t fallback,             \
                                    std::uint32_t* value),                                        \
    (file, section, key, fallback, value))                                                        \
  /* Time. Tick count in milliseconds (wraps), a steady count in microseconds (does not */        \
  /* wrap; for measuring short spans), calendar seconds since 1970, local time. */                \
  X(std::uint32_t, TickCount, (), ())                                                             \
  X(std::uint64_t, MicroCount, (), ())                                                            \
  X(std::int64_t, UnixTime, (), ())                                                               \
  X(OsLocalTime, LocalTime, (), ())                                                               \
  X(void, Sleep, (std::uint32_t ms), (ms))                                                        \
  X(void, YieldProcessor, (), ()) /* give up the rest of the time slice */
// clang-format on

class OsLayer {
 public:
  virtual ~OsLayer() = default;

#define ORVANE_OS_DECLARE(name, params, args) virtual std::uint32_t name params = 0;
  ORVANE_OS_CALLS(ORVANE_OS_DECLARE)
#undef ORVANE_OS_DECLARE

#define ORVANE_OS_DECLARE_PLAIN(type, name, params, args) virtual type name params = 0;
  ORVANE_OS_PLAIN_CALLS(ORVANE_OS_DECLARE_PLAIN)
#undef ORVANE_OS_DECLARE_PLAIN
};

// Declares every member of a platform backend (one class per platform).
#define ORVANE_OS_BACKEND_OVERRIDE(name, params, args) std::uint32_t name params override;
#define ORVANE_OS_BACKEND_PLAIN_OVERRIDE(type, name, params, args) type name params override;
#define ORVANE_OS_BACKEND_MEMBERS             \
  ORVANE_OS_CALLS(ORVANE_OS_BACKEND_OVERRIDE) \
  ORVANE_OS_PLAIN_CALLS(ORVANE_OS_BACKEND_PLAIN_OVERRIDE)

// Forwards every call to a target, so a test layer overrides only what it changes.
class OsWrapper : public OsLayer {
 public:
  explicit OsWrapper(OsLayer* target) : target_(target) {}
  OsLayer* target() const { return target_; }

#define ORVANE_OS_FORWARD(name, params, args) \
  std::uint32_t name params override { return target_->name args; }
  ORVANE_OS_CALLS(ORVANE_OS_FORWARD)
#undef ORVANE_OS_FORWARD

#define ORVANE_OS_FORWARD_PLAIN(type, name, params, args) \
  type name params override { return target_->name args; }
  ORVANE_OS_PLAIN_CALLS(ORVANE_OS_FORWARD_PLAIN)
#undef ORVANE_OS_FORWARD_PLAIN

 private:
  OsLayer* target_;
};

// The process-wide layer: the platform backend unless a test installed another.
OsLayer& Os();
// The platform backend itself (never a wrapper).
OsLayer& PlatformOs();
// Installs `layer` (null restores the backend). Tests only; not thread-safe against
// calls in flight.
void InstallOs(OsLayer* layer);

// A module path as the system's own messages write it: backslashes on Windows, slashes
// elsewhere. For the words of log lines; calls take module paths as they are.
std::u16string SystemPathText(const std::u16string& modulePath);

// Where the log client finds its server: the named event the server announces itself
// with, and its UDP port on 127.0.0.1. "Global\ovlogserver" and 61166 unless changed:
// by the start-up, from the logport setting, and by each test process, which takes an
// address of its own so that parallel runs never meet each other's datagrams. The name
// is set before the first message is sent; the port may change at any time.
std::u16string LogServerEventName();
std::uint16_t LogServerPort();
void SetLogServerAddress(const std::u16string& eventName, std::uint16_t port);

}  // namespace orvane
