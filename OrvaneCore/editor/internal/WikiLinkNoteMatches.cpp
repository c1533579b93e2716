#include "OrvaneCore/editor/internal/WikiLinkNoteMatches.h"

#include <algorithm>
#include <set>

#include "OrvaneCore/workspace/Workspace.h"

namespace orvane::internal {
namespace {

using platform::Utf16Range;

// The part of `range` inside [from, to), moved to start at `from`; none when they do not
// overlap.
std::optional<Utf16Range> clipped(Utf16Range range, std::size_t from, std::size_t to) {
  std::size_t begin = std::max(range.location, from);
  std::size_t end = std::min(range.end(), to);
  if (begin >= end) return std::nullopt;
  return Utf16Range{begin - from, end - begin};
}

// Title matches first, then the earlier occurrence in the name; the names decide the rest.
std::uint64_t primaryRank(const NoteMatch& match) {
  std::uint64_t rank = match.titleRange ? 0 : std::uint64_t{1} << 40;
  return rank + (match.nameRange ? match.nameRange->location : 0);
}

// The full-case-mapping lower case, without ICU for ASCII (most titles).
void lowercaseInto(std::string_view text, std::string& out) {
  out.clear();
  for (unsigned char c : text) {
    if (c >= 0x80) {
      out = platform::lowercased(text);
      return;
    }
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
  }
}

}  // namespace

NoteCandidates::NoteCandidates(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder)
    : treeGeneration_(workspace.treeGeneration()) {
  if (baseFolder) baseFolderID_ = baseFolder->id();
  static const std::set<DocumentKind> kinds(DocumentKinds::editableDocumentKinds().begin(),
                                            DocumentKinds::editableDocumentKinds().end());
  entries_ = workspace.entriesOfKinds(kinds);
  candidates_.reserve(entries_.size());
  names_.reserve(entries_.size() * 48);
  foldedNames_.reserve(entries_.size() * 48);
  // Entries come folder by folder (depth-first), so one remembered parent spares nearly
  // every path computation.
  const WorkspaceEntry* lastParent = nullptr;
  bool hasLast = false;
  std::optional<std::string> folder;
  std::uint32_t folderLength = 0;
  for (const auto& entry : entries_) {
    WorkspaceEntryPtr parent = entry->parent();
    if (!hasLast || parent.get() != lastParent) {
      hasLast = true;
      lastParent = parent.get();
      folder.reset();
      if (baseFolder) {
        CanonicalFileURL folderURL =
            parent ? parent->canonicalFileURL() : entry->canonicalFileURL().deletingLastPathComponent();
        auto relative = folderURL.relativePathFrom(*baseFolder);
        if (relative && !relative->empty()) folder = std::move(*relative) + "/";
      }
      folderLength = folder ? static_cast<std::uint32_t>(platform::utf16Length(*folder) - 1) : 0;
    }
    Candidate candidate{entry.get(), static_cast<std::uint32_t>(names_.size()), 0, 0, folderLength, 0, 0, false, false};
    if (folder) {
      names_ += *folder;
      candidate.titleOffset = static_cast<std::uint32_t>(folder->size());
    }
    names_ += entry->title();
    candidate.nameLength = static_cast<std::uint32_t>(names_.size() - candidate.nameOffset);
    candidate.foldedOffset = static_cast<std::uint32_t>(foldedNames_.size());
    candidate.isFolded = platform::LocalizedSearcher::appendAccentBlindFold(
        std::string_view(names_).substr(candidate.nameOffset), foldedNames_);
    candidate.foldedLength = static_cast<std::uint32_t>(foldedNames_.size() - candidate.foldedOffset);
    candidates_.push_back(candidate);
  }
  markSharedTitles();
}

void NoteCandidates::markSharedTitles() {
  // Titles grouped by the hash of their lower case, then compared within each group: no
  // table of a hundred thousand strings.
  std::vector<std::pair<std::size_t, std::uint32_t>> hashes;
  hashes.reserve(candidates_.size());
  std::string lowered;
  for (std::uint32_t i = 0; i < candidates_.size(); ++i) {
    lowercaseInto(title(i), lowered);
    hashes.emplace_back(std::hash<std::string_view>{}(lowered), i);
  }
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::pair<std::string, std::uint32_t>> group;
  for (std::size_t start = 0, end; start < hashes.size(); start = end) {
    for (end = start + 1; end < hashes.size() && hashes[end].first == hashes[start].first;) ++end;
    if (end - start < 2) continue;
    group.clear();
    for (std::size_t k = start; k < end; ++k) {
      lowercaseInto(title(hashes[k].second), lowered);
      group.emplace_back(lowered, hashes[k].second);
    }
    std::sort(group.begin(), group.end());
    for (std::size_t k = 0; k < group.size(); ++k) {
      bool shared = (k > 0 && group[k - 1].first == group[k].first) ||
                    (k + 1 < group.size() && group[k + 1].first == group[k].first);
      candidates_[group[k].second].sharesTitle = shared;
    }
  }
}

bool NoteCandidates::isCurrentFor(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder) const {
  if (workspace.treeGeneration() != treeGeneration_) return false;
  if (baseFolder.has_value() != baseFolderID_.has_value()) return false;
  return !baseFolder || baseFolder->id() == *baseFolderID_;
}

bool NoteCandidates::isStaleAfter(const WorkspaceEntryDidChange& change) const {
  // Notes came or went, or moved within the order that breaks ties.
  if (!change.changes.empty() || !change.reorderScopes.empty()) return true;
  // Many changed entries: gathering anew costs less than looking each one up.
  if (change.updated.size() > 64) return true;
  for (const auto& updated : change.updated) {
    // A folder's new name is part of every name below it.
    if (updated->isDirectory()) return true;
    auto it = std::find_if(candidates_.begin(), candidates_.end(),
                           [&](const Candidate& c) { return c.entry == updated.get(); });
    bool isNote = isEditableDocument(updated->documentKind());
    if (it == candidates_.end() ? isNote : (!isNote || updated->title() != title(it - candidates_.begin())))
      return true;
  }
  return false;
}

std::optional<std::string_view> NoteCandidates::folder(std::size_t index) const {
  const Candidate& c = candidates_[index];
  if (c.titleOffset == 0) return std::nullopt;
  return name(index).substr(0, c.titleOffset - 1);
}

void matchNotes(const NoteCandidates& candidates, std::string_view query, std::vector<NoteMatch>& matches) {
  matches.clear();
  if (query.empty()) {
    matches.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) matches.push_back({static_cast<std::uint32_t>(i)});
    return;
  }
  platform::LocalizedSearcher searcher(query, /*ignoreDiacritics=*/true);
  const bool readsFolds = searcher.readsAccentBlindFolds();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto folded = readsFolds ? candidates.foldedName(i) : std::nullopt;
    auto found = folded ? searcher.findInFold(*folded) : searcher.find(candidates.name(i));
    if (!found) continue;
    NoteMatch match{static_cast<std::uint32_t>(i), found};
    if (auto folder = candidates.folder(i)) {
      // A fold stands byte for unit, so its folder and title parts sit where the name's do.
      const std::size_t folderLength = candidates.folderLength(i);
      match.folderRange = clipped(*found, 0, folderLength);
      match.titleRange = clipped(*found, folderLength + 1, SIZE_MAX);
      if (!match.titleRange)
        match.titleRange =
            folded ? searcher.findInFold(folded->substr(folderLength + 1)) : searcher.find(candidates.title(i));
      if (!match.folderRange)
        match.folderRange = folded ? searcher.findInFold(folded->substr(0, folderLength)) : searcher.find(*folder);
    } else {
      match.titleRange = found;
    }
    matches.push_back(match);
  }
}

std::vector<NoteMatch> bestMatches(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                   std::size_t limit) {
  struct Ranked {
    std::uint64_t rank;
    std::string_view name;
    NoteMatch match;
  };
  auto before = [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    auto order = platform::localizedStandardCompare(a.name, b.name);
    if (order != 0) return order < 0;
    return a.match.candidate < b.match.candidate;
  };

  std::vector<Ranked> chosen;
  if (matches.size() > limit && limit > 0) {
    // Only the matches of the rank where the limit falls need their names compared: those
    // ranked before it all make the list, those after it none do.
    std::vector<std::uint64_t> ranks;
    ranks.reserve(matches.size());
    for (const auto& match : matches) ranks.push_back(primaryRank(match));
    std::nth_element(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(limit - 1), ranks.end());
    const std::uint64_t boundary = ranks[limit - 1];
    const auto ahead = static_cast<std::size_t>(std::count_if(
        ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(limit), [&](auto r) { return r < boundary; }));
    const std::size_t room = limit - ahead;
    // The best matches of the boundary rank so far, as a heap with the worst on top.
    std::vector<Ranked> boundaryBest;
    boundaryBest.reserve(room);
    for (const auto& match : matches) {
      const std::uint64_t rank = primaryRank(match);
      const std::string_view name = candidates.name(match.candidate);
      if (rank < boundary) {
        chosen.push_back({rank, name, match});
      } else if (rank == boundary) {
        if (boundaryBest.size() == room) {
          // Later candidates lose ties, so only a name ordered strictly first gets in.
          if (platform::localizedStandardCompare(name, boundaryBest.front().name) >= 0) continue;
          std::pop_heap(boundaryBest.begin(), boundaryBest.end(), before);
          boundaryBest.pop_back();
        }
        boundaryBest.push_back({rank, name, match});
        std::push_heap(boundaryBest.begin(), boundaryBest.end(), before);
      }
    }
    chosen.insert(chosen.end(), boundaryBest.begin(), boundaryBest.end());
  } else {
    for (const auto& match : matches) chosen.push_back({primaryRank(match), candidates.name(match.candidate), match});
  }
  std::sort(chosen.begin(), chosen.end(), before);
  if (chosen.size() > limit) chosen.resize(limit);
  std::vector<NoteMatch> best;
  best.reserve(chosen.size());
  for (const auto& ranked : chosen) best.push_back(ranked.match);
  return best;
}

std::optional<NoteMatch> onlyMatchNamed(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                        std::string_view query) {
  platform::LocalizedSearcher searcher(query, /*ignoreDiacritics=*/true);
  std::optional<NoteMatch> found;
  for (const auto& match : matches) {
    std::string_view name = candidates.name(match.candidate);
    auto range = searcher.find(name);
    // The whole name is one occurrence of the query: the two are the same text.
    if (!range || range->location != 0 || range->length != platform::utf16Length(name)) continue;
    if (found) return std::nullopt;
    found = match;
  }
  return found;
}

}  // namespace orvane::internal
