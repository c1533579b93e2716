/*
 * Resolves wiki links as if one item already stood at a new path, while the tree and its indexes
 * stay as they are. relocate() walks the item's subtree and records the new path, names and rank
 * of each entry that links can name. resolve() parses a link and gathers candidates by name,
 * leaving out the index's listings of relocated entries and adding their records instead, then
 * narrows and orders them. Other files are tried only when no note is left. Candidates are views
 * into the entries and the records, so they live no longer than one call.
 */
#include "OrvaneCore/links/WikiLinkView.h"

#include <algorithm>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/wikilinks/WikiLinkRanking.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// A path's parent as the workspace's resolution writes it ("/" is its own parent).
std::string_view parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return path;
  // "/Idea.md" needs its own answer, "/", as cutting at the slash would leave an empty string.
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string_view lastComponentOf(std::string_view path) {
  // With no slash, npos + 1 wraps to 0 and the whole text is returned.
  return path.substr(path.rfind('/') + 1);
}

// A name's stem by the extension rule: before the last ".", which is neither its first nor
// its last character.
std::string_view stemOf(std::string_view name) {
  // "Idea.v2.md" gives "Idea.v2", while ".md" and "Idea." come back whole.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

}  // namespace

WikiLinkView::WikiLinkView(CanonicalFileURL root, const OpenableFileIndex& notes, const OpenableFileIndex& otherFiles)
    : root_(std::move(root)), notes_(notes), otherFiles_(otherFiles) {}

void WikiLinkView::relocate(const WorkspaceEntry& item, const CanonicalFileURL& to) {
  // Both paths are set before the walk, because pathOf() needs them for each entry.
  relocatedFrom_ = item.canonicalFileURL().path();
  relocatedTo_ = to.path();
  auto add = [&](const WorkspaceEntry& entry) {
    // Has to come before pathOf(), which gives the old path for entries not in this set. Folders
    // are entered too, so isRelocated() holds for them although they never become candidates.
    relocatedEntries_.insert(&entry);
    if (entry.documentKind() == DocumentKind::folder) return;
    std::string path = pathOf(entry);
    CanonicalFileURL url = CanonicalFileURL::fromNormalizedPath(path, entry.isDirectory());
    // The kind follows the new name: "Idea.md" renamed "Idea.png" is no note any more.
    DocumentKind kind = DocumentKinds::kindFor(path, entry.isDirectory());
    // A directory whose new name makes it an ordinary folder drops out here; being in the set, its
    // old listing is skipped as well.
    if (kind == DocumentKind::folder) return;
    Relocated moved;
    moved.entry = &entry;
    moved.isNote = isEditableDocument(kind);
    moved.foldedName = std::string(lastComponentOf(url.id()));
    moved.foldedStem = moved.isNote ? std::string(stemOf(moved.foldedName)) : moved.foldedName;
    moved.components = static_cast<std::uint32_t>(url.componentCount());
    moved.extensionRank = wikiLinkExtensionRank(lastComponentOf(path));
    moved.id = url.id();
    // Comes last because the rank above still reads the path.
    moved.path = std::move(path);
    // Names map to positions, not pointers, since the vector may move its elements as it grows.
    std::size_t index = relocated_.size();
    relocatedByName_.emplace(moved.foldedName, index);
    // A note is found as "idea.md" and as "idea". When both are the same, a second entry would
    // list it twice.
    if (moved.foldedStem != moved.foldedName) relocatedByName_.emplace(moved.foldedStem, index);
    relocated_.push_back(std::move(moved));
  };
  auto walk = [&](auto& self, const WorkspaceEntry& entry) -> void {
    add(entry);
    if (entry.children()) {
      for (const auto& child : *entry.children()) self(self, *child);
    }
  };
  // Parents come before their children, in the tree order that gather() restores by sorting
  // positions.
  walk(walk, item);
}

// Compares addresses, so the entry must come from the same tree as the relocated item.
bool WikiLinkView::isRelocated(const WorkspaceEntry& entry) const {
  return relocatedEntries_.contains(&entry);
}

std::string WikiLinkView::pathOf(const WorkspaceEntry& entry) const {
  const std::string& path = entry.canonicalFileURL().path();
  if (relocatedFrom_.empty() || !relocatedEntries_.contains(&entry)) return path;
  // With /ws/Notes seen at /ws/Ideas, /ws/Notes/Idea.md gives /ws/Ideas/Idea.md. For the item
  // itself the remainder is empty and the new path stands alone.
  return relocatedTo_ + path.substr(relocatedFrom_.size());
}

void WikiLinkView::gather(const OpenableFileIndex& index, const std::string& name, bool notes,
                          std::vector<Candidate>& found) const {
  thread_local std::vector<const OpenableFileIndex::Note*> listed;
  index.candidates(name, listed);
  for (const auto* note : listed) {
    // Otherwise the entry would be a candidate at its old path as well as its new one.
    if (relocatedEntries_.contains(note->entry)) continue;
    const CanonicalFileURL& url = note->entry->canonicalFileURL();
    found.push_back({note->entry, url.path(), url.id(), note->components, note->extensionRank});
  }
  auto [first, last] = relocatedByName_.equal_range(name);
  std::vector<std::size_t> matches;
  for (auto it = first; it != last; ++it) {
    // Goes by the kind under the new name, so a note renamed to an image turns up among the other
    // files.
    if (relocated_[it->second].isNote == notes) matches.push_back(it->second);
  }
  // Relocated items follow the listed ones in tree order, as a rebuilt index would list them.
  std::sort(matches.begin(), matches.end());
  for (std::size_t i : matches) {
    const Relocated& moved = relocated_[i];
    found.push_back({moved.entry, moved.path, moved.id, moved.components, moved.extensionRank});
  }
}

std::optional<WikiLinkView::Resolution> WikiLinkView::rank(std::vector<Candidate>& kept, const ParsedWikiLink& link,
                                                           std::string_view fromPath) const {
  // Tells the shared ranking functions how to read a Candidate. Folders are compared by the paths
  // in this view, so "beside" means beside after the move.
  struct Traits {
    std::string_view linkingFolder;
    std::string_view id(const Candidate& candidate) const { return candidate.id; }
    std::uint32_t extensionRank(const Candidate& candidate) const { return candidate.extensionRank; }
    bool sameNote(const Candidate& a, const Candidate& b) const {
      return parentOf(a.path) == parentOf(b.path) && stemOf(lastComponentOf(a.path)) == stemOf(lastComponentOf(b.path));
    }
    bool isBeside(const Candidate& candidate) const { return parentOf(candidate.path) == linkingFolder; }
    std::uint32_t components(const Candidate& candidate) const { return candidate.components; }
  } traits{parentOf(fromPath)};
  narrowWikiLinkCandidates(kept, link, root_.id(), traits);
  // Checked before front() is read; narrowing may have removed every candidate.
  if (kept.empty()) return std::nullopt;
  orderWikiLinkCandidates(kept, traits);
  Resolution resolution;
  resolution.target = kept.front().entry;
  for (std::size_t i = 1; i < kept.size(); ++i) resolution.alternatives.push_back(kept[i].entry);
  return resolution;
}

std::optional<WikiLinkView::Resolution> WikiLinkView::resolve(std::string_view linkText,
                                                              std::string_view fromPath) const {
  auto link = parseWikiLink(linkText);
  if (!link) return std::nullopt;
  std::vector<Candidate> candidates;
  gather(notes_, link->name, true, candidates);
  // The other files also get their turn when notes of that name exist but the link's folders rule
  // them all out.
  if (auto resolution = rank(candidates, *link, fromPath)) return resolution;
  candidates.clear();
  gather(otherFiles_, link->name, false, candidates);
  return rank(candidates, *link, fromPath);
}

}  // namespace orvane
