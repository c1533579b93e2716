#pragma once
// The note half of wiki-link completion: the workspace's notes under the names links write
// them with, the notes whose names contain a query, and their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Text.h"

namespace orvane {
class Workspace;
struct WorkspaceEntryDidChange;
}  // namespace orvane

namespace orvane::internal {

// Every note of a workspace in tree order with its name: the title, or "folder/title" where
// the folder is the note's folder below the base folder. Made once and kept while the tree
// keeps its notes and their names (see isStaleAfter), since every keystroke reads it.
// Main thread.
class NoteCandidates {
 public:
  NoteCandidates(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder);

  // Whether it was made from this state of the tree, for this base folder.
  bool isCurrentFor(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder) const;
  // Whether a change of the tree may have changed a note or a name (a note's own contents
  // and dates changing leaves it current).
  bool isStaleAfter(const WorkspaceEntryDidChange& change) const;

  std::size_t size() const { return candidates_.size(); }
  const WorkspaceEntry& entry(std::size_t index) const { return *candidates_[index].entry; }
  std::string_view name(std::size_t index) const {
    const Candidate& c = candidates_[index];
    return std::string_view(names_).substr(c.nameOffset, c.nameLength);
  }
  std::string_view title(std::size_t index) const { return name(index).substr(candidates_[index].titleOffset); }
  // The folder part of the name; none when the name is the title.
  std::optional<std::string_view> folder(std::size_t index) const;
  // UTF-16 length of the folder part (0 without one).
  std::size_t folderLength(std::size_t index) const { return candidates_[index].folderLength; }
  // The name's accent-blind fold, when its bytes stand one for one for the name's UTF-16
  // units (see LocalizedSearcher::appendAccentBlindFold); searches then skip folding it.
  std::optional<std::string_view> foldedName(std::size_t index) const {
    const Candidate& c = candidates_[index];
    if (!c.isFolded) return std::nullopt;
    return std::string_view(foldedNames_).substr(c.foldedOffset, c.foldedLength);
  }
  // Whether another note has the same title, letter case aside.
  bool hasAmbiguousTitle(std::size_t index) const { return candidates_[index].sharesTitle; }

 private:
  struct Candidate {
    WorkspaceEntry* entry;
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::uint32_t titleOffset;   // in the name: 0 without a folder part
    std::uint32_t folderLength;  // UTF-16 units
    std::uint32_t foldedOffset;
    std::uint32_t foldedLength;
    bool isFolded;
    bool sharesTitle;
  };

  void markSharedTitles();

  WorkspaceEntryList entries_;  // keeps the candidates' entries alive
  std::vector<Candidate> candidates_;
  std::string names_;
  std::string foldedNames_;
  std::uint64_t treeGeneration_ = 0;
  std::optional<std::string> baseFolderID_;
};

struct NoteMatch {
  std::uint32_t candidate = 0;
  // Where the query occurs in the name, in its folder part and in the title (UTF-16 units of
  // each).
  std::optional<platform::Utf16Range> nameRange;
  std::optional<platform::Utf16Range> folderRange;
  std::optional<platform::Utf16Range> titleRange;
};

// The candidates whose name holds `query` (letter case and accents ignored), in candidate
// order; every candidate, without ranges, for an empty query. Into `matches`, whose storage
// is reused.
void matchNotes(const NoteCandidates& candidates, std::string_view query, std::vector<NoteMatch>& matches);

// The first `limit` matches in ranking order: a title match before a folder-only match, then
// an earlier occurrence in the name, then the names in the localized order the sidebar
// sorts by; candidate order among equals.
std::vector<NoteMatch> bestMatches(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                   std::size_t limit);

// The one match whose name is `query`, letter case and accents aside; none when no match or
// several are.
std::optional<NoteMatch> onlyMatchNamed(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                        std::string_view query);

}  // namespace orvane::internal
