#pragma once
// The titles of a tree in sidebar order (depth-first, parents first), side by side in one
// buffer and already folded for searching, with the tree's shape: what the sidebar's filter
// reads for every keystroke, without visiting a hundred thousand scattered entries. A value
// taken from the tree as it is; it does not follow later changes (the workspace drops its
// copy whenever the tree changes). Main thread to make (it reads entries).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane {

class SidebarTitles {
 public:
  static constexpr std::uint32_t kNoParent = UINT32_MAX;

  struct Node {
    std::uint32_t parent;  // index of the parent node, or kNoParent at the top level
    std::uint32_t foldOffset;
    std::uint32_t foldLength;
    bool folded;           // false: the title needs the collator, not the fold
    bool hasChildren;      // the entry's children are loaded (possibly none)
  };

  // `entries`: the top-level entries, in sidebar order.
  explicit SidebarTitles(const WorkspaceEntryList& entries);

  std::size_t size() const { return nodes_.size(); }
  const Node& node(std::size_t index) const { return nodes_[index]; }
  const WorkspaceEntryPtr& entry(std::size_t index) const { return entries_[index]; }
  std::string_view fold(const Node& node) const { return {folds_.data() + node.foldOffset, node.foldLength}; }

 private:
  void add(const WorkspaceEntryPtr& entry, std::uint32_t parent);

  std::vector<Node> nodes_;
  WorkspaceEntryList entries_;
  std::string folds_;
};

}  // namespace orvane
