// The steps of one handle's open (shared entry, volume and cluster probes, the one-file
// probe) and of its close.
#include "api/open_close.h"

#include "api/process.h"
#include "api/startup.h"
#include "config/settings.h"
#include "config/settings_table.h"
#include "description/description_header.h"
#include "diag/log_client.h"
#include "os/os.h"
#include "pieces/write_out.h"
#include "registry/content_registry.h"

namespace orvane {

namespace {

constexpr std::uint64_t LARGE_FILE = 0x1000000;  // 16 MiB: may be made sparse

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A p folder such as "D:\data" names its drive; a UNC path or a POSIX path does not.
bool HasDrive(const std::u16string& folder) { return folder.size() >= 2 && folder[0] != 0 && folder[1] == u':'; }

// The unit for unbuffered writes below the p folder, or 0 when none is known.
std::uint32_t VolumeUnit(const std::u16string& p) {
  if (HasDrive(p)) return ProbeSectorSize(p[0]);
  // Without drive letters the folder's own file system tells its unbuffered unit.
  std::uint32_t unit = 0;
  if (Os().GetFolderIoUnit(p, &unit) == 0 && unit != 0 && (unit & (unit - 1)) == 0) return unit;
  return 0;
}

void ProbeVolume(HandlePieces& pieces) {
  std::uint64_t known = pieces.entry->runtime.volumeUnit.load(std::memory_order_acquire);
  if (known == 0) {
    known = VOLUME_UNIT_PROBED | VolumeUnit(pieces.entry->p);
    pieces.entry->runtime.volumeUnit.store(known, std::memory_order_release);  // two first opens store the same
  }
  const auto unit = static_cast<std::uint32_t>(known);
  if (unit == 0) return;
  pieces.sectorSize = unit;
  LogPrintf(*pieces.log, 0, "sector sz: %u", pieces.sectorSize);
}

void ProbeClusterSize(HandlePieces& pieces) {
  const std::u16string& p = pieces.entry->p;
  if (!HasDrive(p) || !IsDriveLetter(p[0])) return;
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0;
  if (Os().GetClusterGeometry(p[0], &sectorsPerCluster, &bytesPerSector) != 0) return;
  std::uint64_t cluster = std::uint64_t(sectorsPerCluster) * bytesPerSector;
  if (cluster != 0 && cluster <= 0x80000000u) pieces.clusterSize = static_cast<std::uint32_t>(cluster);
}

void SizeNewSingleFile(HandlePieces& pieces, OsHandle file, const std::u16string& path) {
  OsLayer& os = Os();
  NoteEntryAdded(UnsyncedNotes(pieces), path);  // a new file: its name is a new entry of the p folder
  const std::uint64_t length = UsableLength(*pieces.entry);
  const bool large = length >= LARGE_FILE;
  bool sparse = false;
  if (large && pieces.settings->sparse > 0) sparse = os.MarkSparse(file, nullptr) == 0;
  os.SetFilePointer(file, length);
  os.SetEndOfFile(file);
  if (!sparse && large) MarkValidData(*pieces.volume, file, length - 1);
  os.SetFilePointer(file, 0);
}

// 0, or the system's code when the open must fail: the one-file form exists but
// cannot be opened.
std::uint32_t ProbeSingleFile(HandlePieces& pieces, const ContentId& id) {
  ContentRuntime& runtime = pieces.entry->runtime;
  MutexHold probe(runtime.singleFileProbe);
  if (runtime.singleFile == SingleFileProbe::OPENED) {
    pieces.flags |= OV_OPEN_SINGLE_FILE;
  } else if (runtime.singleFile == SingleFileProbe::MISSING) {
    pieces.flags &= ~OV_OPEN_SINGLE_FILE;
    return 0;
  }
  ProbeClusterSize(pieces);

  const bool create = pieces.HasWriteAccess() && pieces.InSingleFileMode();
  OsHandle file = OS_INVALID_HANDLE;
  const std::u16string path = SingleFilePath(*pieces.entry, id);
  // A writer never writes through a link in the p folder.
  const std::uint32_t noLink = pieces.HasWriteAccess() ? fileopen::FLAG_OPEN_REPARSE_POINT : 0;
  std::uint32_t result = Os().OpenFile(path, OsAccessOf(pieces.flags), fileopen::SHARE_ALL,
                                       create ? fileopen::OPEN_ALWAYS : fileopen::OPEN_EXISTING, noLink, &file);
  if (result == err::STOPPED_ON_SYMLINK) result = err::ACCESS_DENIED;
  if (result != 0) {
    pieces.flags &= ~OV_OPEN_SINGLE_FILE;
    // Only a missing file is remembered; a locked or read-only one must not send later
    // opens to the piece files while others write the one-file form.
    if (result != err::FILE_NOT_FOUND && result != err::PATH_NOT_FOUND) return result;
    // A form that an earlier open found stays the one later opens try.
    if (runtime.singleFile == SingleFileProbe::NOT_TRIED) runtime.singleFile = SingleFileProbe::MISSING;
    return 0;
  }
  pieces.singleFile = file;
  pieces.sectorSize = 1;
  runtime.singleFile = SingleFileProbe::OPENED;
  pieces.flags = (pieces.flags & ~OV_OPEN_UNBUFFERED_READ) | OV_OPEN_SINGLE_FILE;

  std::uint64_t size = 0;
  if (pieces.HasWriteAccess() && Os().GetFileSize(file, &size) == 0 && size == 0) SizeNewSingleFile(pieces, file, path);
  return 0;
}

}  // namespace

std::u16string SingleFilePath(const ContentEntry& entry, const ContentId& id) {
  return entry.p + u"\\" + ContentIdText(id) + u".ppft";
}

void OpenSteps(Process& process, OpenHandle& handle, const ContentId& id, std::uint32_t flags, std::uint8_t* image) {
  const Settings& settings = process.settings;
  handle.process = &process;
  handle.pieces.UseProcessParts(settings, process.volume, process.completion, process.log, process.errorLog);
  handle.writeBack.pool = &process.pool;
  handle.pieces.id = id;
  handle.pieces.flags = flags | OV_GENERIC_READ;
  handle.writeBack.lastWriteTime = Os().UnixTime();
  // Taken before the start-up, so a handle made before it completed gets the value
  // without a settings file.
  handle.pieces.pieceHandles.limit =
      StartUpCompleted(process) && settings.fileCacheLimit != 0 ? settings.fileCacheLimit : FILE_CACHE_WITHOUT_FILE;
  // Read files are kept up to the same count; a negative setting keeps none.
  handle.pieces.readFiles.limit =
      handle.pieces.pieceHandles.limit > 0 ? static_cast<std::uint32_t>(handle.pieces.pieceHandles.limit) : 0;

  OpenFault& failure = handle.openFailure;
  if (!StartUp(process)) {  // no entry: the open fails, and the next one starts up again
    failure = {OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY, u"", "no memory for the start-up"};
    return;
  }
  handle.pieces.entry = AcquireEntry(process.registry, settings, id, image);
  if (!handle.pieces.entry) {
    failure = {OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY, u"", "no memory for the content's registry slot"};
    return;
  }
  // A forgotten or unusable content fails anyway; probing it could only create files
  // at a folder the description never named. The entry's fault tells why.
  if (UsableLength(*handle.pieces.entry) == 0 || handle.pieces.entry->header.empty()) return;

  if (handle.pieces.HasWriteAccess()) ProbeVolume(handle.pieces);
  if (std::uint32_t result = SetUpHandlePieces(handle.pieces)) {
    failure = {OpenFaultKind::HANDLE_SET_UP, result, u"", "the handle's event cannot be made"};
    return;
  }
  if (std::uint32_t result = ProbeSingleFile(handle.pieces, id)) {
    failure = {OpenFaultKind::SINGLE_FILE, result, SingleFilePath(*handle.pieces.entry, id),
               "the content's one-file form exists but cannot be opened"};
    return;
  }
  // The probe has settled the mode and the volume probe the sector size: the way this
  // handle writes out is fixed from here on.
  handle.pieces.writeOut = &ChooseWriteOut(handle.pieces);
}

void CloseSteps(OpenHandle& handle) {
  TearDownHandlePieces(handle.pieces);
  if (handle.pieces.entry) ReleaseEntry(handle.process->registry, handle.pieces.id);
  handle.pieces.entry = nullptr;
  TearDownWriteBack(handle.writeBack);
}

}  // namespace orvane
