// Commands for the person to type next, in the shell they are likely in: on Linux and
// under Wine a POSIX shell ("cd /tmp/x", "./orvane" or "wine ./orvane.exe"), on Windows
// the command prompt ("cd /d C:\x", "orvane.exe").
#pragma once

#include <string>

namespace orvane_tool {

// "cd ..." for the folder `folder` (local form).
std::string ChangeFolderLine(const std::string& folder);

// How to start the tool from that folder: "./orvane", "wine ./orvane.exe", "orvane.exe".
std::string ToolCommand();

}  // namespace orvane_tool
