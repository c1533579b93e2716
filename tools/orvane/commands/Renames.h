#pragma once
// rename and move with --update-links: the item moves through the workspace, then every
// link that led to it (or into it, or out of it) is rewritten so that it still does.

#include <string>

#include "tools/orvane/Output.h"

namespace orvane::cli {

struct LinkUpdate {
  bool dryRun = false;    // print the plan, change nothing
  std::string workspace;  // --workspace, else the folder the item's links are resolved in
};

// Renames the item at `path` to the title `name` (`exact`: the name as given).
int renameUpdatingLinks(const std::string& path, const std::string& name, bool exact, const LinkUpdate& update,
                        Session& session);
// Moves the item at `path` into the folder `destination`.
int moveUpdatingLinks(const std::string& path, const std::string& destination, const LinkUpdate& update,
                      Session& session);

}  // namespace orvane::cli
