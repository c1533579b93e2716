#pragma once
// Wiki-link resolution over the workspace's name indexes, with one item (and everything
// inside it) seen at a new path: the state a rename or move would leave, worked out without
// touching the disk. The rules are the workspace's own (WikiLinks.h, WIKI_LINKS.md): notes
// first, then other files by their full name; folders narrow; variants of one note collapse
// to the preferred extension; beside the linking note, then fewer components, then path
// order. With nothing relocated it answers what the workspace answers.
//
// Reads the indexes and the entries they point at: main thread, and only while the tree
// they were built from is unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"

namespace orvane {

class WikiLinkView {
 public:
  // `notes` and `otherFiles` are the two indexes of the workspace rooted at `root`
  // (OpenableFileIndex::build and buildOfOtherFiles over the same tree); both outlive the view.
  WikiLinkView(CanonicalFileURL root, const OpenableFileIndex& notes, const OpenableFileIndex& otherFiles);

  // Sees `item` and everything below it at `to` (and under `to`). Once per view.
  void relocate(const WorkspaceEntry& item, const CanonicalFileURL& to);

  // Whether the entry lies at or below the relocated item.
  bool isRelocated(const WorkspaceEntry& entry) const;
  // The path of an entry in this view, as written.
  std::string pathOf(const WorkspaceEntry& entry) const;

  struct Resolution {
    const WorkspaceEntry* target = nullptr;
    std::vector<const WorkspaceEntry*> alternatives;  // best first
    bool isAmbiguous() const { return !alternatives.empty(); }
  };
  // What `linkText` means in a note at `fromPath` (as written; for a relocated note, its
  // new path). No value when nothing matches.
  [[nodiscard]] std::optional<Resolution> resolve(std::string_view linkText, std::string_view fromPath) const;

 private:
  struct Candidate {
    const WorkspaceEntry* entry;
    std::string_view path;
    std::string_view id;
    std::uint32_t components;
    std::uint32_t extensionRank;
  };
  struct Relocated {
    const WorkspaceEntry* entry;
    std::string path;
    std::string id;
    std::string foldedName;
    std::string foldedStem;  // the folded name for other files: they are named with extension
    std::uint32_t components;
    std::uint32_t extensionRank;
    bool isNote;
  };
  void gather(const OpenableFileIndex& index, const std::string& name, bool notes, std::vector<Candidate>& found) const;
  std::optional<Resolution> rank(std::vector<Candidate>& candidates, const ParsedWikiLink& link,
                                 std::string_view fromPath) const;

  CanonicalFileURL root_;
  const OpenableFileIndex& notes_;
  const OpenableFileIndex& otherFiles_;
  std::string relocatedFrom_;  // the item's path before, as written; empty when nothing moved
  std::string relocatedTo_;
  std::vector<Relocated> relocated_;
  std::unordered_set<const WorkspaceEntry*> relocatedEntries_;
  std::unordered_multimap<std::string, std::size_t> relocatedByName_;
};

}  // namespace orvane
