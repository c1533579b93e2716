#include "OrvaneCore/entries/SidebarTree.h"

#include <unordered_set>

#include "Platform/Text.h"

namespace orvane {
namespace {

struct FilterPass {
  platform::LocalizedSearcher searcher;
  WorkspaceEntryList reveal;
  std::unordered_set<const WorkspaceEntry*> revealed;
  // Pointers into the entries' own lists, which outlive the pass.
  std::vector<const WorkspaceEntryPtr*> ancestors;
  std::unordered_map<const WorkspaceEntry*, SidebarTree::Folder>& folders;

  // Whether `entry` is shown; records the folders that are.
  bool match(const WorkspaceEntryPtr& entry, bool inherited) {
    bool matched = searcher.contains(entry->title());
    if (matched) {
      for (const WorkspaceEntryPtr* ancestor : ancestors) {
        if (revealed.insert(ancestor->get()).second) reveal.push_back(*ancestor);
      }
    }
    ancestors.push_back(&entry);
    bool shownByContext = inherited || matched;
    WorkspaceEntryList kept;
    if (entry->children()) {
      for (const auto& child : *entry->children()) {
        if (match(child, shownByContext) || shownByContext) kept.push_back(child);
      }
    }
    ancestors.pop_back();
    if (!shownByContext && kept.empty()) return false;
    if (entry->children()) folders[entry.get()] = {entry, std::move(kept)};
    return true;
  }
};

void recordAll(const WorkspaceEntryPtr& entry,
               std::unordered_map<const WorkspaceEntry*, SidebarTree::Folder>& folders) {
  if (!entry->children()) return;
  folders[entry.get()] = {entry, *entry->children()};
  for (const auto& child : *entry->children()) recordAll(child, folders);
}

}  // namespace

SidebarTree::SidebarTree(const WorkspaceEntryList& entries,
                         const std::optional<std::string>& textFilter) {
  if (!textFilter || textFilter->empty()) {
    topLevel_ = entries;
    for (const auto& entry : entries) recordAll(entry, foldersByIdentity_);
  } else {
    textFilter_ = textFilter;
    FilterPass pass{
        platform::LocalizedSearcher(*textFilter, false), {}, {}, {}, foldersByIdentity_};
    for (const auto& entry : entries) {
      if (pass.match(entry, false)) topLevel_.push_back(entry);
    }
    filterReveal_ = std::move(pass.reveal);
  }
  // Depth-first over what is shown, parents before their children.
  auto walk = [this](auto& self, const WorkspaceEntryList& list) -> void {
    for (const auto& entry : list) {
      auto it = foldersByIdentity_.find(entry.get());
      if (it == foldersByIdentity_.end()) continue;
      foldersInSidebarOrder_.push_back(entry);
      self(self, it->second.childrenInTree);
    }
  };
  walk(walk, topLevel_);
}

const WorkspaceEntryList& SidebarTree::childrenOf(const WorkspaceEntry* entry) const {
  static const WorkspaceEntryList kEmpty;
  if (!entry) return topLevel_;
  auto it = foldersByIdentity_.find(entry);
  return it == foldersByIdentity_.end() ? kEmpty : it->second.childrenInTree;
}

}  // namespace orvane
