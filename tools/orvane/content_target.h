// The content a subcommand works on: named by its id (the description is found where
// the module looks) or by a description file given with --desc.
#pragma once

#include <string>

#include "description/content_id.h"
#include "inspection.h"
#include "orvane.h"

namespace CLI {
class App;
}

namespace orvane_tool {

struct TargetOptions {
  std::string id;    // positional
  std::string desc;  // --desc FILE
  std::string key;   // --key HEX: deciphers instead of the settings' desckey
};

// --desc and --key; the id is one of the command's positional words.
void AddTargetOptions(CLI::App* command, TargetOptions* options);

struct Target {
  orvane::ContentId id{};
  std::string idText;
  bool fromFile = false;  // --desc: handed to the module as an image
  Inspection inspection;
};

// False with `problem` set when the options cannot name a content (a bad id or key,
// neither an id nor --desc): a fault of the command line.
bool CheckTargetOptions(const TargetOptions& options, std::string* problem);

// Reads and inspects the description. False with `problem` set only for unusable
// options or an unreadable file; a broken description is reported in the inspection.
bool ResolveTarget(const TargetOptions& options, Target* target, std::string* problem);

// Where the module looks for the description of `id`, local form.
std::string DescriptionFileOf(const orvane::ContentId& id);

std::string IdText(const orvane::ContentId& id);

// The id of a description file named with --desc and no id: the id its name spells,
// else one derived from its absolute path. mkdesc -o gives a new file the same one.
orvane::ContentId IdOfDescriptionFile(const std::string& path);

}  // namespace orvane_tool
