#include "api/open_close.h"

#include "config/settings.h"
#include "api/startup.h"
#include "cache/block_cache.h"
#include "description/description_header.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "registry/content_registry.h"
#include "pieces/small_write_job.h"

namespace orvane {

namespace {

constexpr std::uint64_t LARGE_FILE = 0x1000000;  // 16 MiB: may be made sparse

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A p folder such as "D:\data" names its drive; a UNC path or a POSIX path does not.
bool HasDrive(const std::u16string& folder) {
  return folder.size() >= 2 && folder[0] != 0 && folder[1] == u':';
}

void ProbeVolume(OpenHandle& handle) {
  const std::u16string& p = handle.entry->p;
  if (HasDrive(p)) {
    handle.sectorSize = ProbeSectorSize(p[0]);
    LogPrintf(0, "sector sz: %u", handle.sectorSize);
    return;
  }
  // Without drive letters the folder's own file system tells its unbuffered unit.
  std::uint32_t unit = 0;
  if (Os().GetFolderIoUnit(p, &unit) == 0 && unit != 0 && (unit & (unit - 1)) == 0) {
    handle.sectorSize = unit;
    LogPrintf(0, "sector sz: %u", handle.sectorSize);
  }
}

void ProbeClusterSize(OpenHandle& handle) {
  const std::u16string& p = handle.entry->p;
  if (!HasDrive(p) || !IsDriveLetter(p[0])) return;
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
  if (Os().GetClusterGeometry(p[0], &sectorsPerCluster, &bytesPerSector) != 0) return;
  std::uint64_t cluster = std::uint64_t(sectorsPerCluster) * bytesPerSector;
  if (cluster != 0 && cluster <= 0x80000000u) handle.clusterSize = static_cast<std::uint32_t>(cluster);
}

void SizeNewSingleFile(OpenHandle& handle, OsHandle file) {
  OsLayer& os = Os();
  const std::uint64_t length = handle.entry->length.load();
  const bool large = length >= LARGE_FILE;
  bool sparse = false;
  if (large && TheSettings().sparse > 0) sparse = os.MarkSparse(file, nullptr) == 0;
  os.SetFilePointer(file, length);
  os.SetEndOfFile(file);
  if (!sparse && large) BindVolumeFunctions()(file, length - 1);
  os.SetFilePointer(file, 0);
}

// False when the open must fail: the one-file form exists but cannot be opened.
bool ProbeSingleFile(OpenHandle& handle) {
  std::lock_guard<std::mutex> probe(handle.entry->singleFileProbe);
  std::uint8_t* header = HeaderBytes(*handle.entry);
  std::uint8_t known = GetHeaderFlags(header);
  if (known & HEADER_FLAG_SINGLE_FILE_OPEN) {
    handle.flags |= OPEN_SINGLE_FILE;
  } else if (known & HEADER_FLAG_SINGLE_FILE_FAILED) {
    handle.flags &= ~OPEN_SINGLE_FILE;
    return true;
  }
  ProbeClusterSize(handle);

  const bool create = handle.HasWriteAccess() && handle.InSingleFileMode();
  OsHandle file = OS_INVALID_HANDLE;
  std::uint32_t result = Os().OpenFile(SingleFilePath(*handle.entry, handle.id), handle.flags & OPEN_ACCESS_MASK,
                                       fileopen::SHARE_ALL, create ? fileopen::OPEN_ALWAYS : fileopen::OPEN_EXISTING,
                                       0, &file);
  if (result != 0) {
    handle.flags &= ~OPEN_SINGLE_FILE;
    // Only a missing file is remembered; a locked or read-only one must not send later
    // opens to the piece files while others write the one-file form.
    if (result != err::FILE_NOT_FOUND && result != err::PATH_NOT_FOUND) return false;
    SetHeaderFlags(header, GetHeaderFlags(header) | HEADER_FLAG_SINGLE_FILE_FAILED);
    return true;
  }
  handle.secondaryFile = file;
  handle.secondaryWritable = handle.HasWriteAccess();
  handle.sectorSize = 1;
  SetHeaderFlags(header, GetHeaderFlags(header) | HEADER_FLAG_SINGLE_FILE_OPEN);
  handle.flags = (handle.flags & ~OPEN_UNBUFFERED_READ) | OPEN_SINGLE_FILE;

  std::uint64_t size = 0;
  if (handle.HasWriteAccess() && Os().GetFileSize(file, &size) == 0 && size == 0) SizeNewSingleFile(handle, file);
  return true;
}

}  // namespace

std::u16string SingleFilePath(const ContentEntry& entry, const ContentId& id) {
  return entry.p + u"\\" + ContentIdText(id) + u".ppft";
}

void OpenSteps(OpenHandle& handle, const ContentId& id, std::uint32_t flags, std::uint8_t* image) {
  Settings& settings = TheSettings();
  handle.id = id;
  handle.flags = flags | OPEN_GENERIC_READ;
  handle.lastWriteTime = Os().UnixTime();
  // Taken before the start-up, so a handle made before it completed gets 512.
  handle.pieceHandles.limit = StartUpCompleted() && settings.fileCacheLimit != 0 ? settings.fileCacheLimit : 512;

  StartUp();
  handle.entry = AcquireEntry(id, image);
  // A forgotten or unusable content fails anyway; probing it could only create files
  // at a folder the description never named.
  if (!handle.entry || handle.entry->length.load() == 0 || handle.entry->header.empty()) return;

  if (handle.HasWriteAccess()) ProbeVolume(handle);
  if (Os().CreateEventObject(true, false, &handle.ioEvent) != 0) handle.ioEvent = OS_INVALID_HANDLE;
  handle.controlOverlapped.event = handle.ioEvent;
  handle.smallWrites = std::make_shared<SmallWriteTracker>();
  handle.openFailed = !ProbeSingleFile(handle);
}

void CloseSteps(OpenHandle& handle) {
  OsLayer& os = Os();
  if (handle.pendingIo) FinishPendingWrite(handle);
  if (IsValidHandle(handle.primaryFile)) os.CloseHandle(handle.primaryFile);
  if (IsValidHandle(handle.secondaryFile)) os.CloseHandle(handle.secondaryFile);
  handle.primaryFile = handle.secondaryFile = OS_INVALID_HANDLE;
  if (IsValidHandle(handle.ioEvent)) os.CloseHandle(handle.ioEvent);
  handle.ioEvent = OS_INVALID_HANDLE;
  EmptyPieceHandleCache(handle.pieceHandles);
  if (handle.entry) ReleaseEntry(handle.id);
  handle.entry = nullptr;
  for (auto& [key, range] : handle.dirtyRanges) ReleaseBlocks(range.buffer, range.span);
  handle.dirtyRanges.clear();
  handle.writeBuffer.clear();
  handle.writeBuffer.shrink_to_fit();
}

}  // namespace orvane
