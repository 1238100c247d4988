// Why a content cannot be opened, as the step that found out knows it: a Win32 code for
// the host's GetLastError, the file or folder concerned and the reason in words.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

enum class OpenFaultKind {
  NONE,
  NO_MEMORY,
  DESCRIPTION_MISSING,     // no description file could be opened at the path tried
  DESCRIPTION_UNREADABLE,  // it was opened, but is short, too long or could not be read
  DESCRIPTION_REFUSED,     // read, but its text is not one the module accepts
  FORGOTTEN,               // OV_DeleteFile forgot it while handles of it are open
  SINGLE_FILE,             // the one-file form exists but cannot be opened
  HANDLE_SET_UP,           // the handle's own event could not be made
  HANDLE_TABLE_FULL,
};

struct OpenFault {
  OpenFaultKind kind = OpenFaultKind::NONE;
  std::uint32_t code = 0;  // Win32 code
  std::u16string path;     // module form; empty when no file is concerned
  std::string reason;      // in words, UTF-8
};

}  // namespace orvane
