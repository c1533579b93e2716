#pragma once
// Finding where an item went, by its identity (device, inode), when all that is known is
// where it used to be: a breadth-first walk of the old folder's neighbourhood, closest
// folders first, bounded in entries and time so that a huge or slow tree never stalls the
// caller. Symbolic links are never followed.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "Platform/FileStat.h"

namespace orvane::platform {

struct InodeSearchLimits {
  // Items examined in all, and wall time; whichever runs out first ends the search.
  std::size_t maxItems = 50'000;
  std::chrono::milliseconds maxTime{250};
  // How many folders above the starting folder the search may widen to.
  int levelsUp = 2;
};

struct InodeSearchResult {
  std::optional<std::string> path;  // where the item is now
  bool budgetExhausted = false;     // ended by a limit: absence of a path proves nothing
};

// Looks for `identifier` from `formerFolder` (the folder that held the item, or the item's
// own former path: missing trailing components are skipped up to an existing ancestor),
// searching its subtree first, then each ancestor's in turn.
InodeSearchResult searchForIdentifier(const FileIdentifier& identifier, const std::string& formerFolder,
                                      const InodeSearchLimits& limits = {});

}  // namespace orvane::platform
