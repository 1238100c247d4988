/*
 * Connects the tool to the loaded module. Module supplies the function table, OpenContent uses it
 * to turn a target into a handle, and ResultText puts result codes into words. A refused open
 * yields nothing but an invalid handle, so the explanation is taken from the inspection already
 * stored in the target.
 */
#include "module_session.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane_tool {

const host::ModuleFunctions* Module(std::string* problem) {
  static host::ModuleFunctions functions;
  static bool loaded = false;
  static std::string failure;
  // `loaded` means that loading was tried, not that it worked: after a failure there is no second
  // attempt, and later calls report the same saved reason.
  if (!loaded) {
    loaded = true;
    // A null OpenFile is the mark of a failed load. It is set explicitly so that a partly filled
    // table cannot pass the test below.
    if (!host::LoadModule(&functions, &failure)) functions.OpenFile = nullptr;
  }
  if (!functions.OpenFile) {
    *problem = failure;
    return nullptr;
  }
  return &functions;
}

std::string ResultText(std::uint32_t result) {
  const char* meaning = nullptr;
  switch (result) {
    case 0: meaning = "success"; break;
    case 0xFFFFFFFFu: meaning = "bad handle, or the content cannot be opened"; break;
    case 2: meaning = "file not found: a piece file is missing (or the one-file form is in use but not open)"; break;
    case 3: meaning = "path not found: a piece file is missing or shorter than its piece"; break;
    case 5: meaning = "access denied: no write access, or the system refused a file"; break;
    case 8: meaning = "not enough memory"; break;
    case 9: meaning = "buffered bytes written out at a piece end came out short of this write's bytes"; break;
    case 29: meaning = "a write came out short"; break;
    case 31: meaning = "a device attached to the system is not functioning (passed on from the system)"; break;
    case 38: meaning = "the position lies beyond what the content holds"; break;
    case 87: meaning = "invalid parameter"; break;
    case 112: meaning = "the disk is full"; break;
    default: break;
  }
  char text[32];
  // The invalid-handle value is shown in hex, the form the other messages use; other codes are
  // decimal, so 87 reads "87 (invalid parameter)".
  std::snprintf(text, sizeof text, result == 0xFFFFFFFFu ? "0x%08X" : "%u", result);
  return meaning ? std::string(text) + " (" + meaning + ")" : std::string(text) + " (a system error code)";
}

bool OpenContent(const Target& target, std::uint32_t flags, OV_Handle* handle, std::string* problem) {
  const host::ModuleFunctions* module = Module(problem);
  if (!module) return false;
  // Only a target given as a file is stopped here. For one named by id the module does its own
  // reading, and the inspection serves only to explain a refusal.
  if (target.fromFile && !target.inspection.usable) {
    *problem = target.inspection.Problem();
    return false;
  }
  OV_ContentId id;
  static_assert(sizeof id == sizeof target.id.bytes, "a content id is 16 bytes");
  // The two id types are distinct, so the bytes are copied; the assertion above stops the build if
  // their sizes ever differ.
  std::memcpy(&id, target.id.bytes, sizeof id);
  // Declared outside the condition so that the buffer is still alive during the OpenFile2 call.
  std::vector<std::uint8_t> image;
  if (target.fromFile) image = target.inspection.Image();
  *handle = target.fromFile ? module->OpenFile2(&id, flags, image.data()) : module->OpenFile(&id, flags);
  if (*handle != OV_INVALID_HANDLE) return true;
  const char* call = target.fromFile ? "OV_OpenFile2" : "OV_OpenFile";
  *problem = std::string(call) + " of " + target.idText + " returned 0xFFFFFFFF: ";
  const Inspection& in = target.inspection;
  // An empty fault means this tool found the description usable although the module refused it, so
  // the message points at the difference. Otherwise the fault found earlier is given as the
  // reason.
  if (in.fault.empty())
    *problem += "the module refused the description " + in.source +
                " (its own reading of it differs; is the "
                "content forgotten or the settings file changed?)";
  else
    *problem += in.Problem();
  return false;
}

}  // namespace orvane_tool
