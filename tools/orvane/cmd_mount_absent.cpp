// orvane mount where it is not built (Windows, or Linux without the FUSE library): the
// command is there only to say so.
#ifndef ORVANE_HAVE_FUSE
#include <CLI.hpp>

#include "commands.h"

namespace orvane_tool {

Run AddMount(CLI::App& app) {
  CLI::App* command = app.add_subcommand("mount", "not in this build: mounting needs Linux and the FUSE library");
  command->allow_extras();
  return [] {
#ifdef _WIN32
    return Fail("mount is not built for Windows (docs/tool.md says what it would need)");
#else
    return Fail("mount is not in this build: install libfuse3-dev and fuse3 (scripts/setup.sh) and build again");
#endif
  };
}

}  // namespace orvane_tool
#endif
