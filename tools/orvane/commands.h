// The subcommands. Each registers itself on the application and returns the exit code
// of its run: 0 for success, 1 for a failure it explained on stderr.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace orvane_tool {

using Run = std::function<int()>;

Run AddDemo(CLI::App& app);
Run AddMkdesc(CLI::App& app);
Run AddInfo(CLI::App& app);
Run AddList(CLI::App& app);
Run AddWhere(CLI::App& app);
Run AddPut(CLI::App& app);
Run AddGet(CLI::App& app);
Run AddVerify(CLI::App& app);
Run AddLogd(CLI::App& app);
// Linux, where the FUSE library is found; elsewhere a command that says it is not built.
Run AddMount(CLI::App& app);

// One line "orvane: <message>" on stderr; returns 1.
int Fail(const std::string& message);

// The same for a command line that asks for something impossible (a missing word, a
// value that is not a size or an id); returns 2, as a parse error does.
int FailUsage(const std::string& message);

}  // namespace orvane_tool
