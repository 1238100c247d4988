/* Orvane storage module: the host's interface.
 *
 * A host opens a stored content by its 16-byte id and reads and writes it as one
 * linear byte range with a position. Every function uses the stdcall convention
 * on 32-bit Windows (exported as _OV_OpenFile@8 and so on) and plain C linkage on
 * other platforms. 64-bit values are passed as two 32-bit words, low word first.
 *
 * Results: 0 is success; OV_BAD_HANDLE (-1) means the handle is not an open handle
 * (also the failure result of both opens); other values are Win32 error codes of the
 * failed file operation.
 *
 * Threads: every function may be called from any thread, on any handles, in any mix,
 * also on one handle value from several threads at once.
 * - A handle has one position, shared by all threads that use the value. The calls
 *   that use it (OV_SetFilePointer, OV_ReadFile, OV_WriteFile, OV_WriteFileEx) and the
 *   flushes run one at a time per handle, as on a synchronous system file handle: each
 *   sees the position where the one before left it. A thread that needs a seek and
 *   the read or write after it to stay together holds a lock of its own around both,
 *   or opens a handle of its own. Calls on different handles never wait for each other.
 * - OV_GetFileLength waits for nothing.
 * - OV_CloseFile makes the value dead at once: from then on every call with it answers
 *   OV_BAD_HANDLE (OV_GetFileLength 0, OV_CloseFile does nothing). It waits for the
 *   calls that were already under way on that handle, then writes out what they and
 *   the calls before them left buffered, and returns when that is done. Of two closes
 *   of one value, one does the work and the other returns at once.
 * - The same content may be open on several handles; where two handles write the
 *   same bytes, each byte ends as one of them wrote it. */
#ifndef ORVANE_H
#define ORVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define OV_CALL __stdcall
#else
#define OV_CALL
#endif

#if defined(ORVANE_BUILDING_MODULE)
#if defined(_WIN32)
#define OV_EXPORT
#else
#define OV_EXPORT __attribute__((visibility("default")))
#endif
#else
#define OV_EXPORT
#endif

/* A content id, laid out as a GUID (little-endian fields). */
typedef struct OV_ContentId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} OV_ContentId;

typedef uint32_t OV_Handle;

/* Open flags. */
#define OV_GENERIC_READ 0x80000000u
#define OV_GENERIC_WRITE 0x40000000u
#define OV_GENERIC_ALL 0x10000000u
#define OV_OPEN_SINGLE_FILE 0x00020000u     /* use (or, with write access, create) the one-file form */
#define OV_OPEN_UNBUFFERED_READ 0x00010000u /* reads in whole 512-byte units, sector-aligned buffers */

/* Results. */
#define OV_INVALID_HANDLE 0xFFFFFFFFu
#define OV_BAD_HANDLE 0xFFFFFFFFu
#define OV_OK 0u
#define OV_ERROR_FILE_NOT_FOUND 2u /* read: one-file form in use but not open */
#define OV_ERROR_PATH_NOT_FOUND 3u /* read: a piece file is shorter than its piece */
#define OV_ERROR_ACCESS_DENIED 5u  /* write: the handle has no write access */
#define OV_ERROR_INVALID_BLOCK 9u  /* write: a write-out at a piece end fell short of this write's bytes */
#define OV_ERROR_WRITE_FAULT 29u   /* write/flush: a write came out short */
#define OV_ERROR_HANDLE_EOF 38u    /* write: the position lies beyond what the content holds */

/* Opens a content; returns a handle or OV_INVALID_HANDLE. A failed open sends its reason
 * (content id, path, cause) to the log server and the error log, and on Windows leaves
 * the matching Win32 code for GetLastError (2 no description file, 13 a description
 * refused, 303 a content forgotten while open, 8 no memory, ...). */
OV_EXPORT OV_Handle OV_CALL OV_OpenFile(const OV_ContentId* id, uint32_t flags);
/* As OV_OpenFile; `image` (writable; may be null) is the content's description in
 * memory, used only when no handle of the content is open or parked. */
OV_EXPORT OV_Handle OV_CALL OV_OpenFile2(const OV_ContentId* id, uint32_t flags, void* image);
/* Writes out buffered data and closes. A failure still pending is written to the error log. */
OV_EXPORT void OV_CALL OV_CloseFile(OV_Handle handle);
/* Length of the content; 0 for a bad handle or a forgotten content. */
OV_EXPORT uint64_t OV_CALL OV_GetFileLength(OV_Handle handle);
/* Sets the position to high:low; a negative high word gives -1. The last two words are unused. */
OV_EXPORT uint32_t OV_CALL OV_SetFilePointer(OV_Handle handle, uint32_t low, int32_t high, uint32_t unused1,
                                             uint32_t unused2);
/* Reads at the position and advances it. `done` (may be null) receives the bytes read. */
OV_EXPORT uint32_t OV_CALL OV_ReadFile(OV_Handle handle, void* buffer, uint32_t count, uint32_t* done);
/* Writes at the position and advances it. A write failure of earlier buffered data is
 * returned, once, by the handle's next write or flush; such a write takes no byte.
 * Every byte counted in `done` is in the content's files once a flush has returned 0,
 * with one deliberate exception: a piece whose every byte the description marks as
 * present (below its total length) is counted without being written, since its file
 * already holds those bytes. Bytes the content cannot hold (where no piece follows, or
 * in the one-file form at or past the description's total length) are not taken: the
 * write stops there with OV_ERROR_HANDLE_EOF and `done` counts what went before. */
OV_EXPORT uint32_t OV_CALL OV_WriteFile(OV_Handle handle, const void* buffer, uint32_t count, uint32_t* done);
OV_EXPORT uint32_t OV_CALL OV_WriteFileEx(OV_Handle handle, const void* buffer, uint32_t count, uint32_t* done,
                                          uint32_t unused);
/* Does nothing; returns 0. */
OV_EXPORT uint32_t OV_CALL OV_ReleaseOverlap(uint32_t unused);
/* Forgets the cached description of a content (no file is deleted); returns 1. */
OV_EXPORT uint32_t OV_CALL OV_DeleteFile(const OV_ContentId* id);
/* Durability. A flush that answers 0 has put every byte into the content's files; how
 * much of it also survives a power cut is set by two settings of the settings file
 * (appdata\conf\vorn.ini beside the host executable, section [NET]):
 *
 * writeflags (default 5): bit 0 unbuffered small files, bit 1 unbuffered big files,
 * bit 2 write-through. Written through, and so durable once a flush answered 0, are:
 *   - a piece of 2 MiB or more written in parts: when bit 1 or bit 2 is set;
 *   - a piece below 2 MiB written in parts: only when bit 1 is set (not under 5);
 *   - a piece of at most smallsize (2 MiB) written whole, by one write-out from its
 *     first byte: when bit 0 is set, or the content's average piece is below 128 KiB;
 *   - the one-file form: never;
 *   - the names of new piece files and folders, and file sizes: never (the file
 *     system commits them on its own time, if at all).
 * "In parts" is every other write-out: a piece larger than smallsize, a piece whose
 * first bytes were flushed before the rest, one split by a segment boundary.
 *
 * syncflush (default 0): 1 makes OV_FlushFileBuffers, OV_FlushFileBufferRange and
 * OV_CloseFile also sync every file written since the last flush (the one-file form
 * too) and every folder that gained an entry, once each. Every byte a flush then
 * answers 0 for survives a power cut, under every writeflags. A failed sync is the
 * flush's answer and is tried again by the next flush; after one, write again what
 * the flush was for (the system may have dropped those bytes from its cache).
 * docs/behaviour.md has the table and docs/performance.md the cost. */

/* Writes out all buffered data and waits for it: 0 when every byte went out, else
 * the first failure's code (29 for a short write); -1 for a bad handle. Under
 * syncflush=1 also the first failed sync's code. See "Durability" above. */
OV_EXPORT uint32_t OV_CALL OV_FlushFileBuffers(OV_Handle handle);
/* Writes out the one buffered range holding the byte at end - 1 (the start words are
 * unused) and waits for the handle's writes; results as OV_FlushFileBuffers. */
OV_EXPORT uint32_t OV_CALL OV_FlushFileBufferRange(OV_Handle handle, uint32_t startLow, uint32_t startHigh,
                                                   uint32_t endLow, uint32_t endHigh);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_H */
