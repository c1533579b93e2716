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
}

namespace orvane::internal {

// Every note of a workspace with its name: the title, or "folder/title" where the folder is
// the note's folder below the base folder (names are composed on demand; most never are).
class NoteCandidates {
 public:
  static constexpr std::uint32_t kNoFolder = UINT32_MAX;
  struct Candidate {
    WorkspaceEntry* entry;
    std::uint32_t folder;  // into folders_, kNoFolder when the name is the title
  };

  // Main thread (reads the tree).
  NoteCandidates(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder);

  std::size_t size() const { return candidates_.size(); }
  const Candidate& operator[](std::size_t index) const { return candidates_[index]; }
  const std::string& title(std::size_t index) const { return candidates_[index].entry->title(); }
  // The folder part of the name; none when the name is the title.
  std::optional<std::string_view> folder(std::size_t index) const;
  // UTF-16 length of the folder part (0 without one).
  std::size_t folderLength(std::size_t index) const;
  // The name, into `out` (whose storage is reused).
  void composeName(std::size_t index, std::string& out) const;
  std::string name(std::size_t index) const;

 private:
  WorkspaceEntryList entries_;  // keeps the candidates' entries alive
  std::vector<Candidate> candidates_;
  std::vector<std::string> folders_;
  std::vector<std::size_t> folderLengths_;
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
// order; every candidate, without ranges, for an empty query.
std::vector<NoteMatch> matchNotes(const NoteCandidates& candidates, std::string_view query);

// The first `limit` matches in ranking order: a title match before a folder-only match, then
// an earlier occurrence in the name, then the names in the localized order the sidebar
// sorts by; candidate order among equals.
std::vector<NoteMatch> bestMatches(const NoteCandidates& candidates, std::vector<NoteMatch> matches, std::size_t limit);

// For each of `indexes`, whether another candidate has the same title, letter case aside.
std::vector<bool> ambiguousTitles(const NoteCandidates& candidates, const std::vector<std::uint32_t>& indexes);

// The one match whose name is `query`, letter case and accents aside; none when no match or
// several are.
std::optional<NoteMatch> onlyMatchNamed(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                        std::string_view query);

}  // namespace orvane::internal
