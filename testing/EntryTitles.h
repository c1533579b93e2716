#pragma once
// A list of entries as the titles a reader sees, in its order.

#include <string>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane::testing {

inline std::vector<std::string> titles(const WorkspaceEntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->title());
  return out;
}

}  // namespace orvane::testing
