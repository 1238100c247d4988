// orvane: stores, inspects and checks contents through the module's exports, as any
// host would, and makes the descriptions that name them.
#include <CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>

#include "commands.h"
#include "host_services.h"

namespace orvane_tool {

// Returns the exit code 1, so a caller can write `return Fail(...)`. Errors in the command line
// itself end with 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "orvane: %s\n", message.c_str());
  return 1;
}

int FailUsage(const std::string& message) {
  Fail(message);
  return 2;
}

}  // namespace orvane_tool

int main(int argc, char** argv) {
  using namespace orvane_tool;
  StartHostServices();
  CLI::App app{
      "orvane: store, read and check contents through the Orvane module.\n"
      "A content is named by its id (its description is found where the module looks, with the\n"
      "settings file beside this executable) or by a description file given with --desc."};
  app.require_subcommand(1);
  std::map<CLI::App*, Run> runs;
  auto add = [&](Run (*adder)(CLI::App&)) {
    const std::size_t before = app.get_subcommands({}).size();
    Run run = adder(app);
    runs[app.get_subcommands({})[before]] = std::move(run);
  };
  add(AddDemo);
  add(AddMkdesc);
  add(AddInfo);
  add(AddList);
  add(AddWhere);
  add(AddPut);
  add(AddGet);
  add(AddVerify);
  add(AddLogd);
  add(AddMount);
  if (argc > 1 && argv[1][0] != '-') {
    std::string known;
    bool found = false;
    for (const CLI::App* command : app.get_subcommands({})) {
      found = found || command->get_name() == argv[1];
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    if (!found) {
      std::fprintf(stderr, "orvane: unknown command \"%s\" (commands: %s; see orvane --help)\n", argv[1],
                   known.c_str());
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "orvane: %s (see orvane --help)\n", e.what());
    return 2;
  }
  try {
    for (auto& [command, run] : runs)
      if (command->parsed()) return run();
    return Fail("no subcommand");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
