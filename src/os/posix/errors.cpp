// The one table from errno to Win32 codes.
#include "os/posix/errors.h"

#include <cerrno>

#include "os/os.h"

namespace orvane::posix {

std::uint32_t Win32FromErrno(int error) {
  switch (error) {
    case 0: return code::GEN_FAILURE;  // a failure that did not say why still fails
    case ENOENT: return err::FILE_NOT_FOUND;
    case ENOTDIR: return err::PATH_NOT_FOUND;
    case EPERM:
    case EACCES:
    case EISDIR:
    // Handles are checked before any call; a bad descriptor is one opened without the access.
    case EBADF: return err::ACCESS_DENIED;
    case ENOMEM: return err::NOT_ENOUGH_MEMORY;
    case EINVAL: return err::INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return err::DISK_FULL;
    case EEXIST: return err::ALREADY_EXISTS;
    case EMFILE:
    case ENFILE: return code::TOO_MANY_OPEN_FILES;
    case EROFS: return code::WRITE_PROTECT;
    case ENXIO:
    case ENODEV: return code::NOT_READY;
    case ETXTBSY: return err::SHARING_VIOLATION;
    case EBUSY: return code::BUSY;
    case ESPIPE:
    case EOVERFLOW: return code::NEGATIVE_SEEK;
    case ENOTEMPTY: return code::DIR_NOT_EMPTY;
    case ENAMETOOLONG: return code::FILENAME_EXCED_RANGE;
    case EFBIG: return code::FILE_TOO_LARGE;
    case EIO: return code::IO_DEVICE;
    case ELOOP: return code::CANT_RESOLVE_FILENAME;
    case ENOSYS:
    case EOPNOTSUPP: return err::NOT_SUPPORTED;
    // Sockets: the Winsock codes a Windows host would see.
    case EAGAIN: return 10035;  // WSAEWOULDBLOCK
    case EINTR: return 10004;   // WSAEINTR
    case ENOTSOCK: return code::WSA_NOT_SOCKET;
    case EDESTADDRREQ: return 10039;   // WSAEDESTADDRREQ
    case EMSGSIZE: return 10040;       // WSAEMSGSIZE
    case EAFNOSUPPORT: return 10047;   // WSAEAFNOSUPPORT
    case EADDRINUSE: return 10048;     // WSAEADDRINUSE
    case EADDRNOTAVAIL: return 10049;  // WSAEADDRNOTAVAIL
    case ENETDOWN: return 10050;       // WSAENETDOWN
    case ENETUNREACH: return 10051;    // WSAENETUNREACH
    case ECONNRESET: return 10054;     // WSAECONNRESET
    case ENOBUFS: return 10055;        // WSAENOBUFS
    case ECONNREFUSED: return 10061;   // WSAECONNREFUSED
    case EHOSTUNREACH: return 10065;   // WSAEHOSTUNREACH
    default: return code::GEN_FAILURE;
  }
}

std::uint32_t LastError() { return Win32FromErrno(errno); }

}  // namespace orvane::posix
