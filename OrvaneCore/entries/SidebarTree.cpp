#include "OrvaneCore/entries/SidebarTree.h"

#include "Platform/Text.h"

namespace orvane {
namespace {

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
    filter(SidebarTitles(entries));
  }
  listFoldersInSidebarOrder();
}

SidebarTree::SidebarTree(const SidebarTitles& titles, const std::optional<std::string>& textFilter) {
  if (!textFilter || textFilter->empty()) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const auto& node = titles.node(i);
      if (node.parent == SidebarTitles::kNoParent) topLevel_.push_back(titles.entry(i));
      if (node.hasChildren) recordAll(titles.entry(i), foldersByIdentity_);
      // recordAll took the whole subtree: skip to the next top-level entry.
      while (i + 1 < titles.size() && titles.node(i + 1).parent != SidebarTitles::kNoParent) ++i;
    }
  } else {
    textFilter_ = textFilter;
    filter(titles);
  }
  listFoldersInSidebarOrder();
}

// Shown: an entry whose title matches, everything below a match, and the folders leading to
// a match. Nodes come parents first, so one pass forwards settles what a match passes down,
// and one backwards what a match passes up.
void SidebarTree::filter(const SidebarTitles& titles) {
  const std::size_t count = titles.size();
  platform::LocalizedSearcher searcher(*textFilter_, false);
  const bool readsFolds = searcher.readsSearchFolds();
  constexpr std::uint8_t kMatched = 1, kBelowMatch = 2, kShown = 4;
  std::vector<std::uint8_t> state(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& node = titles.node(i);
    bool matched = readsFolds && node.folded ? searcher.containsInSearchFold(titles.fold(node))
                                             : searcher.contains(titles.entry(i)->title());
    bool inherited = node.parent != SidebarTitles::kNoParent && (state[node.parent] & (kMatched | kBelowMatch));
    state[i] = (matched ? kMatched : 0) | (inherited ? kBelowMatch : 0);
    if (matched || inherited) state[i] |= kShown;
  }
  for (std::size_t i = count; i-- > 0;) {
    const auto parent = titles.node(i).parent;
    if ((state[i] & kShown) && parent != SidebarTitles::kNoParent) state[parent] |= kShown;
  }

  // The folders to expand: every ancestor of a match, outermost first, each once, in the
  // order the matches come.
  WorkspaceEntryList reveal;
  std::vector<bool> revealed(count, false);
  std::vector<std::uint32_t> chain;
  for (std::size_t i = 0; i < count; ++i) {
    if (!(state[i] & kMatched)) continue;
    chain.clear();
    for (auto at = titles.node(i).parent; at != SidebarTitles::kNoParent && !revealed[at]; at = titles.node(at).parent) {
      chain.push_back(at);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      revealed[*it] = true;
      reveal.push_back(titles.entry(*it));
    }
  }
  filterReveal_ = std::move(reveal);

  // Each shown entry goes into its parent's shown children, in order.
  std::vector<Folder*> folderOf(count, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    if (!(state[i] & kShown)) continue;
    const auto& node = titles.node(i);
    const auto& entry = titles.entry(i);
    if (node.parent == SidebarTitles::kNoParent) {
      topLevel_.push_back(entry);
    } else if (Folder* parent = folderOf[node.parent]) {
      parent->childrenInTree.push_back(entry);
    }
    if (node.hasChildren) {
      Folder& folder = foldersByIdentity_[entry.get()];
      folder = Folder{entry, {}};
      folderOf[i] = &folder;
    }
  }
}

// Depth-first over what is shown, parents before their children.
void SidebarTree::listFoldersInSidebarOrder() {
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
