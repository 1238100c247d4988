// Why an open failed, put in words for the log server and the error log.
#include "api/open_failure.h"

#include <new>

#include "api/handle_table.h"
#include "api/process.h"
#include "base/strings.h"
#include "config/settings.h"
#include "diag/error_log.h"
#include "diag/log_client.h"
#include "os/os.h"

namespace orvane {

namespace {

constexpr std::uint32_t FAILURE_LOG_LEVEL = 1;

const char* KindWords(OpenFaultKind kind) {
  switch (kind) {
    case OpenFaultKind::NO_MEMORY: return "no memory";
    case OpenFaultKind::DESCRIPTION_MISSING: return "no description file";
    case OpenFaultKind::DESCRIPTION_UNREADABLE: return "the description file cannot be read";
    case OpenFaultKind::DESCRIPTION_REFUSED: return "description refused";
    case OpenFaultKind::FORGOTTEN: return "the content was forgotten";
    case OpenFaultKind::SINGLE_FILE: return "the content's one-file form cannot be opened";
    case OpenFaultKind::HANDLE_SET_UP: return "the handle cannot be set up";
    case OpenFaultKind::HANDLE_TABLE_FULL: return "the handle table is full";
    default: return "the open failed";
  }
}

// Tests by opening for reading, so true means that the file could be opened just now.
bool FileExists(const std::u16string& path) {
  OsHandle file = OS_INVALID_HANDLE;
  if (Os().OpenFile(path, fileopen::GENERIC_READ_ACCESS, fileopen::SHARE_ALL, fileopen::OPEN_EXISTING, 0, &file) != 0)
    return false;
  Os().CloseHandle(file);
  return true;
}

// Where a missing description was looked for, and why there: the root is the cf
// setting, or the common application-data folder when the settings name none.
std::u16string RootContext(const Settings& settings) {
  // The order matters: a root that was set ends the search, and an empty settings path must be
  // ruled out before FileExists is asked about it.
  if (!settings.descriptionRoot.empty())
    return u"; the root is cf=" + SystemPathText(settings.descriptionRoot) + u" from " +
           SystemPathText(settings.settingsFile);
  if (settings.settingsFile.empty())
    return u"; no settings file was read (the executable's folder is unknown and ORVANE_APPDATA is not set), "
           u"so the root is the common application-data folder";
  if (!FileExists(settings.settingsFile))
    return u"; no settings file at " + SystemPathText(settings.settingsFile) +
           u", so the root is the common application-data folder (a host that cannot place appdata beside its "
           u"executable names the folder with ORVANE_APPDATA)";
  return u"; the settings file " + SystemPathText(settings.settingsFile) +
         u" sets no cf, so the root is the common application-data folder";
}

}  // namespace

OpenFault WhyOpenFailed(const OpenHandle& handle) {
  try {
    if (handle.openFailure.kind != OpenFaultKind::NONE) return handle.openFailure;
    const ContentEntry* entry = handle.pieces.entry;
    if (!entry) return {OpenFaultKind::NO_MEMORY, err::NOT_ENOUGH_MEMORY, u"", ""};
    // The same two conditions on which OpenSteps stops early without noting a fault, so they must
    // be kept in step. An empty fault, kind NONE, means the open succeeded.
    if (UsableLength(*entry) != 0 && !entry->header.empty()) return {};
    if (entry->fault.kind != OpenFaultKind::NONE) return entry->fault;
    return {OpenFaultKind::FORGOTTEN, err::DELETE_PENDING, u"",
            "the content was forgotten by OV_DeleteFile while handles of it are open; it opens again once they "
            "are closed"};
  } catch (const std::bad_alloc&) {
    // Filled without any text, since copying a fault's strings may be what ran out of memory.
    OpenFault bare;
    bare.kind = OpenFaultKind::NO_MEMORY;
    bare.code = err::NOT_ENOUGH_MEMORY;
    return bare;
  }
}

// A fault of kind NO_MEMORY with code 8, no path and no reason ends in "failed, err(8): no
// memory". A reason, when there is one, replaces the general words for the kind.
std::u16string FailedOpenLine(const Settings& settings, const ContentId& id, const OpenFault& fault) {
  std::u16string line;
  if (!fault.path.empty()) line = SystemPathText(fault.path) + u" -- ";
  line += u"open " + ContentIdText(id) + u" failed, err(" + AsciiToUtf16(std::to_string(fault.code).c_str()) + u"): ";
  line += fault.reason.empty() ? AsciiToUtf16(KindWords(fault.kind)) : Utf8ToUtf16(fault.reason);
  if (fault.kind == OpenFaultKind::DESCRIPTION_MISSING) line += RootContext(settings);
  return line;
}

std::uint32_t ReportFailedOpen(Process& process, const ContentId& id, const OpenFault& fault) {
  try {
    const std::u16string line = FailedOpenLine(process.settings, id, fault);
    LogPuts(process.log, FAILURE_LOG_LEVEL, Utf16ToUtf8(line).c_str());
    ErrorLogAppend(process.errorLog, line);
  } catch (const std::bad_alloc&) {
    // No memory for the words: the last error still tells.
  }
  // Set after the logging, whose own system calls could otherwise overwrite the code before the
  // caller reads it.
  Os().SetThreadError(fault.code);
  return INVALID_HANDLE_VALUE32;
}

}  // namespace orvane
