#pragma once
// The options of the commands that show a tree: overrides of the folder's stored order and
// filter for one run.

#include <CLI/CLI.hpp>

#include "tools/orvane/EntryJson.h"

namespace orvane::cli {

struct TreeOptions {
  std::string sort;
  std::string visible;
  bool descending = false;
  bool ascending = false;
  bool foldersFirst = false;
  bool hidden = false;
  bool noHidden = false;

  void addTo(CLI::App& command);
  TreeOverrides overrides() const;
};

// Entries as `tree` prints them in text mode: one line each, indented by depth.
void printTree(const WorkspaceEntryList& entries, Titles titles, int depth = 1);

}  // namespace orvane::cli
