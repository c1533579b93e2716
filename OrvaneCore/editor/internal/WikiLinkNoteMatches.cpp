#include "OrvaneCore/editor/internal/WikiLinkNoteMatches.h"

#include <algorithm>
#include <set>
#include <unordered_map>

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

NoteCandidates::NoteCandidates(const Workspace& workspace, const std::optional<CanonicalFileURL>& baseFolder) {
  static const std::set<DocumentKind> kinds(DocumentKinds::editableDocumentKinds().begin(),
                                            DocumentKinds::editableDocumentKinds().end());
  entries_ = workspace.entriesOfKinds(kinds);
  candidates_.reserve(entries_.size());
  // Entries come folder by folder (depth-first), so one remembered parent spares nearly
  // every path computation.
  const WorkspaceEntry* lastParent = nullptr;
  bool hasLast = false;
  std::uint32_t lastFolder = kNoFolder;
  for (const auto& entry : entries_) {
    WorkspaceEntryPtr parent = entry->parent();
    if (!hasLast || parent.get() != lastParent) {
      hasLast = true;
      lastParent = parent.get();
      lastFolder = kNoFolder;
      if (baseFolder) {
        CanonicalFileURL folderURL =
            parent ? parent->canonicalFileURL() : entry->canonicalFileURL().deletingLastPathComponent();
        auto relative = folderURL.relativePathFrom(*baseFolder);
        if (relative && !relative->empty()) {
          lastFolder = static_cast<std::uint32_t>(folders_.size());
          folderLengths_.push_back(platform::utf16Length(*relative));
          folders_.push_back(std::move(*relative));
        }
      }
    }
    candidates_.push_back({entry.get(), lastFolder});
  }
}

std::optional<std::string_view> NoteCandidates::folder(std::size_t index) const {
  std::uint32_t folder = candidates_[index].folder;
  if (folder == kNoFolder) return std::nullopt;
  return folders_[folder];
}

std::size_t NoteCandidates::folderLength(std::size_t index) const {
  std::uint32_t folder = candidates_[index].folder;
  return folder == kNoFolder ? 0 : folderLengths_[folder];
}

void NoteCandidates::composeName(std::size_t index, std::string& out) const {
  const Candidate& candidate = candidates_[index];
  out.clear();
  if (candidate.folder != kNoFolder) {
    out.append(folders_[candidate.folder]);
    out.push_back('/');
  }
  out.append(candidate.entry->title());
}

std::string NoteCandidates::name(std::size_t index) const {
  std::string out;
  composeName(index, out);
  return out;
}

std::vector<NoteMatch> matchNotes(const NoteCandidates& candidates, std::string_view query) {
  std::vector<NoteMatch> matches;
  if (query.empty()) {
    matches.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) matches.push_back({static_cast<std::uint32_t>(i)});
    return matches;
  }
  platform::LocalizedSearcher searcher(query, /*ignoreDiacritics=*/true);
  std::string name;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    candidates.composeName(i, name);
    auto found = searcher.find(name);
    if (!found) continue;
    NoteMatch match{static_cast<std::uint32_t>(i), found};
    if (auto folder = candidates.folder(i)) {
      const std::size_t folderLength = candidates.folderLength(i);
      match.folderRange = clipped(*found, 0, folderLength);
      match.titleRange = clipped(*found, folderLength + 1, SIZE_MAX);
      if (!match.titleRange) match.titleRange = searcher.find(candidates.title(i));
      if (!match.folderRange) match.folderRange = searcher.find(*folder);
    } else {
      match.titleRange = found;
    }
    matches.push_back(match);
  }
  return matches;
}

std::vector<NoteMatch> bestMatches(const NoteCandidates& candidates, std::vector<NoteMatch> matches,
                                   std::size_t limit) {
  struct Ranked {
    std::uint64_t rank;
    std::string name;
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
    // ranked before all make it, those after none do.
    std::vector<std::uint64_t> ranks;
    ranks.reserve(matches.size());
    for (const auto& match : matches) ranks.push_back(primaryRank(match));
    std::nth_element(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(limit - 1), ranks.end());
    const std::uint64_t boundary = ranks[limit - 1];
    const auto ahead = static_cast<std::size_t>(std::count_if(
        ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(limit), [&](auto r) { return r < boundary; }));
    const std::size_t room = limit - ahead;
    // A heap of the best boundary matches so far, the worst on top.
    std::vector<Ranked> boundaryBest;
    boundaryBest.reserve(room);
    std::string name;
    for (const auto& match : matches) {
      std::uint64_t rank = primaryRank(match);
      if (rank < boundary) {
        chosen.push_back({rank, candidates.name(match.candidate), match});
      } else if (rank == boundary) {
        candidates.composeName(match.candidate, name);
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
    for (auto& ranked : boundaryBest) chosen.push_back(std::move(ranked));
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

std::vector<bool> ambiguousTitles(const NoteCandidates& candidates, const std::vector<std::uint32_t>& indexes) {
  std::unordered_map<std::string, int> counts;
  std::vector<std::string> keys;
  std::string key;
  for (std::uint32_t index : indexes) {
    lowercaseInto(candidates.title(index), key);
    counts.emplace(key, 0);
    keys.push_back(key);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    lowercaseInto(candidates.title(i), key);
    if (auto it = counts.find(key); it != counts.end()) ++it->second;
  }
  std::vector<bool> ambiguous;
  ambiguous.reserve(keys.size());
  for (const auto& k : keys) ambiguous.push_back(counts[k] > 1);
  return ambiguous;
}

std::optional<NoteMatch> onlyMatchNamed(const NoteCandidates& candidates, const std::vector<NoteMatch>& matches,
                                        std::string_view query) {
  platform::LocalizedSearcher searcher(query, /*ignoreDiacritics=*/true);
  std::optional<NoteMatch> found;
  std::string name;
  for (const auto& match : matches) {
    candidates.composeName(match.candidate, name);
    auto range = searcher.find(name);
    // The whole name is one occurrence of the query: the two are the same text.
    if (!range || range->location != 0 || range->length != platform::utf16Length(name)) continue;
    if (found) return std::nullopt;
    found = match;
  }
  return found;
}

}  // namespace orvane::internal
