/*
 * Turns command-line switches into workspace overrides in two steps. addTo binds each option to a
 * field, and parsing fills the fields. Only then does overrides give a useful result, setting just
 * what the user asked for and leaving the rest at its default.
 */
#include "tools/orvane/commands/TreeOptions.h"

#include "tools/orvane/CommandLine.h"

namespace orvane::cli {

void TreeOptions::addTo(CLI::App& command) {
  oneOf(command.add_option("--sort", sort, "Sort by this key"), {"name", "creationDate", "modificationDate", "kind"});
  auto* descendingFlag = command.add_flag("--descending", descending, "Sort in descending order");
  // Giving both directions is a parse error, so the order of the two checks in overrides never
  // decides.
  command.add_flag("--ascending", ascending, "Sort in ascending order")->excludes(descendingFlag);
  command.add_flag("--folders-first", foldersFirst, "Group folders before files");
  oneOf(command.add_option("--visible", visible, "Which documents to show"),
        {"everything", "markdownOnly", "markdownAndImages"});
  auto* hiddenFlag = command.add_flag("--hidden", hidden, "Show hidden files");
  command.add_flag("--no-hidden", noHidden, "Hide hidden files")->excludes(hiddenFlag);
}

TreeOverrides TreeOptions::overrides() const {
  TreeOverrides out;
  if (!sort.empty()) out.key = sortKeyFromRawValue(sort);
  if (descending) out.direction = WorkspaceSortOrder::Direction::descending;
  if (ascending) out.direction = WorkspaceSortOrder::Direction::ascending;
  if (foldersFirst) out.groupsFoldersFirst = true;
  if (!visible.empty()) out.visibleDocuments = visibleDocumentsFromRawValue(visible);
  // Two flags give three outcomes: show, hide, or no override when neither is present.
  if (hidden) out.includesHiddenFiles = true;
  if (noHidden) out.includesHiddenFiles = false;
  return out;
}

}  // namespace orvane::cli
