/*
 * Flattens the entry tree into parallel arrays by a depth-first walk, appending each folded title
 * to one string.
 */
#include "OrvaneCore/entries/SidebarTitles.h"

#include "Platform/Text.h"

namespace orvane {

SidebarTitles::SidebarTitles(const WorkspaceEntryList& entries) {
  for (const auto& entry : entries) add(entry, kNoParent);
  nodes_.shrink_to_fit();
  entries_.shrink_to_fit();
  folds_.shrink_to_fit();
}

void SidebarTitles::add(const WorkspaceEntryPtr& entry, std::uint32_t parent) {
  // Taken before the push, so it is this node's own position and the parent index its children
  // receive: Work at 0 gives Projects parent 0.
  auto index = static_cast<std::uint32_t>(nodes_.size());
  auto offset = static_cast<std::uint32_t>(folds_.size());
  bool folded = platform::LocalizedSearcher::appendSearchFold(entry->title(), folds_);
  const auto& children = entry->children();
  nodes_.push_back({parent, offset, static_cast<std::uint32_t>(folds_.size()) - offset, folded, children.has_value()});
  entries_.push_back(entry);
  if (children) {
    for (const auto& child : *children) add(child, index);
  }
}

}  // namespace orvane
