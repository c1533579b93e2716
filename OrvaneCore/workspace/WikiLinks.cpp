/*
 * Finds the note a wiki link means. An index built from the workspace tree maps the hash of a file
 * name, with and without extension, to entries; a link's text is parsed into folded folders and a
 * name, and the name's candidates are filtered by folder, reduced to the preferred file type and
 * ranked. The index keeps plain pointers into the tree, so it must be dropped when the tree
 * changes. Link destinations with a heading anchor are converted to and from URLs at the end.
 */
#include "OrvaneCore/workspace/WikiLinks.h"

#include <algorithm>
#include <climits>

#include "OrvaneCore/workspace/model/DocumentKind.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

bool isIndexed(const WorkspaceEntry& entry) { return isEditableDocument(entry.documentKind()); }

std::string_view stemOf(std::string_view name);

// The identity text is the path, composed and lower-cased piece by piece: its last
// component is the folded file name.
std::string_view foldedName(const WorkspaceEntry& entry) {
  // The result is a view into the entry's own URL and is valid only while that URL is unchanged.
  std::string_view id = entry.canonicalFileURL().id();
  return id.substr(id.rfind('/') + 1);
}

// Works on text alone: "/ws/a.md" gives "/ws", "/a.md" gives "/", and "/" or a text without a
// slash comes back as it is.
std::string_view parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return path;
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// A file name's stem, by the extension rule: after the last ".", which is neither the
// first nor the last character.
std::string_view stemOf(std::string_view name) {
  // "a.tar.gz" gives "a.tar", while ".md" and "a." have no extension and come back whole. Callers
  // detect a missing extension by the unchanged length.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

// The rank of a file name's extension among the preferred ones (Markdown first, then
// "txt", then packages); unlisted extensions rank last.
std::size_t extensionPosition(std::string_view name) {
  std::string_view stem = stemOf(name);
  if (stem.size() == name.size()) return SIZE_MAX;
  std::string_view extension = name.substr(stem.size() + 1);
  const auto& table = DocumentKinds::editableDocumentExtensions();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string& candidate = table[i];
    if (candidate.size() != extension.size()) continue;
    bool equal = true;
    for (std::size_t k = 0; k < extension.size() && equal; ++k) {
      char c = extension[k];
      // Lowers ASCII capitals in the file's extension and leaves the table's side alone, so a
      // table entry matches only if it is written in lower case.
      equal = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == candidate[k];
    }
    if (equal) return i;
  }
  return SIZE_MAX;
}

// The folder components of an entry below the root, from its identity text (already NFC
// and lower-cased); empty when it does not lie below the root.
std::vector<std::string_view> foldersBelowRoot(const std::string& entryID, const std::string& rootID) {
  std::vector<std::string_view> folders;
  std::string_view rest(entryID);
  if (rootID != "/") {
    // The slash test keeps a sibling with a longer name out: with root "/ws", the text "/ws2/a.md"
    // starts with the root but has "2" where the slash must be.
    if (rest.size() <= rootID.size() || !rest.starts_with(rootID) || rest[rootID.size()] != '/') return folders;
    rest.remove_prefix(rootID.size());
  }
  // Drops the file name. For "/ws/sub/deep/a.md" under "/ws" the rest is now "/sub/deep", which
  // gives "sub" and "deep"; the empty piece before the first slash is skipped below.
  rest = parentOf(rest);
  std::size_t start = 0;
  while (start < rest.size()) {
    auto slash = rest.find('/', start);
    std::string_view piece = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
    if (!piece.empty()) folders.push_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return folders;
}

}  // namespace

// Walks the whole tree once and sorts the keys by hash, so that a lookup is a binary search.
OpenableFileIndex OpenableFileIndex::build(const WorkspaceEntryList& entries) {
  OpenableFileIndex index;
  std::hash<std::string_view> hash;
  auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
    for (const auto& entry : list) {
      if (isIndexed(*entry)) {
        std::string_view withExtension = foldedName(*entry);
        std::string_view withoutExtension = stemOf(withExtension);
        // A note is entered under its full name and, if it has an extension, under its stem too:
        // "a.md" is found by the links "a.md" and "a".
        index.keyed_.push_back({hash(withExtension), entry.get()});
        if (withoutExtension.size() != withExtension.size()) {
          index.keyed_.push_back({hash(withoutExtension), entry.get()});
        }
      }
      if (entry->children()) self(self, *entry->children());
    }
  };
  walk(walk, entries);
  // Stable: notes under one name stay in tree order.
  std::stable_sort(index.keyed_.begin(), index.keyed_.end(),
                   [](const Keyed& a, const Keyed& b) { return a.hash < b.hash; });
  return index;
}

// The link name must already be folded as the entries' names are, which parsing the link sees to.
// The comparison here is exact.
std::vector<WorkspaceEntry*> OpenableFileIndex::candidates(std::string_view linkName) const {
  std::size_t wanted = std::hash<std::string_view>{}(linkName);
  // The comparison reads the hash alone, so the null entry in the search key is not touched.
  auto range = std::equal_range(keyed_.begin(), keyed_.end(), Keyed{wanted, nullptr},
                                [](const Keyed& a, const Keyed& b) { return a.hash < b.hash; });
  std::vector<WorkspaceEntry*> found;
  for (auto it = range.first; it != range.second; ++it) {
    std::string_view name = foldedName(*it->entry);
    // Equal hashes do not prove equal names, so the name is compared again to drop collisions.
    if (name == linkName || stemOf(name) == linkName) found.push_back(it->entry);
  }
  return found;
}

std::string_view describe(WikiLinkReason reason) {
  switch (reason) {
    case WikiLinkReason::onlyCandidate: return "only candidate";
    case WikiLinkReason::sameFolder: return "same folder as the linking note";
    case WikiLinkReason::fewerComponents: return "fewer path components";
    case WikiLinkReason::pathOrder: return "path order";
  }
  return "";
}

// Splits at slashes and ignores empty pieces: "/Sub//Note" becomes an absolute link with the
// folder "sub" and the name "note". The last piece is the name, even when a slash follows it.
std::optional<ParsedWikiLink> parseWikiLink(std::string_view text) {
  ParsedWikiLink link;
  link.isAbsolute = !text.empty() && text.front() == '/';
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    std::string_view piece = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!piece.empty()) pieces.push_back(platform::identityFolded(piece));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Reached with an empty text or one made of slashes alone, neither of which names a note.
  if (pieces.empty()) return std::nullopt;
  link.name = std::move(pieces.back());
  pieces.pop_back();
  link.folders = std::move(pieces);
  return link;
}

// Narrows the candidates in three steps: the folders must match, one file type per note is kept,
// and the rest are sorted. The first is the target and the others are returned as alternatives in
// rank order.
std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveWikiLink(const OpenableFileIndex& index,
                                                                     const CanonicalFileURL& root,
                                                                     std::string_view linkText,
                                                                     const CanonicalFileURL& relativeTo) {
  auto link = parseWikiLink(linkText);
  if (!link) return std::nullopt;
  std::vector<WorkspaceEntry*> listed = index.candidates(link->name);
  if (listed.empty()) return std::nullopt;

  // What ranking and grouping read, taken once per candidate from its current path.
  struct Candidate {
    WorkspaceEntry* entry;
    std::string_view parent;  // as the path writes it
    std::string_view stem;
    std::size_t position;     // of its extension among the preferred ones
    std::size_t components;
    bool survives = true;
  };
  std::vector<Candidate> kept;
  kept.reserve(listed.size());
  for (WorkspaceEntry* entry : listed) {
    const CanonicalFileURL& url = entry->canonicalFileURL();
    // A bare name skips this check and may match in any folder.
    if (link->isAbsolute || !link->folders.empty()) {
      auto folders = foldersBelowRoot(url.id(), root.id());
      if (link->isAbsolute) {
        if (folders.size() != link->folders.size()) continue;
      } else if (link->folders.size() > folders.size()) {
        continue;
      }
      // Lines the link's folders up with the end of the entry's: for the link "deep/c" and the
      // folders "sub", "deep" the offset is 1. An absolute link has equal counts here, so its
      // offset is 0 and the whole path must match.
      std::size_t offset = folders.size() - link->folders.size();
      bool matches = true;
      for (std::size_t i = 0; i < link->folders.size() && matches; ++i) {
        matches = folders[offset + i] == link->folders[i];
      }
      if (!matches) continue;
    }
    std::string_view path = url.path();
    std::string_view parent = parentOf(path);
    std::string_view name = path.substr(path.rfind('/') + 1);
    kept.push_back({entry, parent, stemOf(name), extensionPosition(name), url.componentCount()});
  }

  // Of the variants of one note (same folder and stem as written), only those with the most
  // preferred extension survive. Few notes share a name, so pairs are compared directly.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = 0; j < kept.size(); ++j) {
      // Of "Note.md" and "Note.txt" in one folder the text file drops out, since Markdown has the
      // lower position. Equal positions knock neither out.
      if (i != j && kept[j].position < kept[i].position && kept[j].parent == kept[i].parent &&
          kept[j].stem == kept[i].stem) {
        // Only marked here and erased after the loops, because erasing now would shift the indices
        // both loops are using.
        kept[i].survives = false;
        break;
      }
    }
  }
  std::erase_if(kept, [](const Candidate& c) { return !c.survives; });
  // Empty when the folder check turned every candidate away. This also keeps the size minus one
  // below from wrapping around.
  if (kept.empty()) return std::nullopt;

  std::string_view linkingFolder = parentOf(relativeTo.path());
  auto otherFolder = [&](const Candidate& c) { return c.parent == linkingFolder ? 0 : 1; };
  // Notes beside the linking note come first, then those with fewer path components, then by
  // identity text, which makes the order independent of the tree's.
  std::stable_sort(kept.begin(), kept.end(), [&](const Candidate& a, const Candidate& b) {
    int fa = otherFolder(a), fb = otherFolder(b);
    if (fa != fb) return fa < fb;
    if (a.components != b.components) return a.components < b.components;
    return a.entry->canonicalFileURL().id() < b.entry->canonicalFileURL().id();
  });

  // Turns the index's plain pointer back into a shared owner, so the result stays valid after the
  // index is gone.
  WikiLinkResolution<WorkspaceEntryPtr> resolution{kept.front().entry->shared_from_this(), {},
                                                   WikiLinkReason::onlyCandidate};
  resolution.alternatives.reserve(kept.size() - 1);
  for (std::size_t i = 1; i < kept.size(); ++i) resolution.alternatives.push_back(kept[i].entry->shared_from_this());
  if (kept.size() > 1) {
    const Candidate& first = kept[0];
    const Candidate& second = kept[1];
    // Names the first rule on which the top two differ, so it must test the rules in the same
    // order as the sort above. With 3 and 4 components in equally distant folders, the reason is
    // fewer components.
    resolution.reason = otherFolder(first) != otherFolder(second) ? WikiLinkReason::sameFolder
                        : first.components != second.components  ? WikiLinkReason::fewerComponents
                                                                  : WikiLinkReason::pathOrder;
  }
  return resolution;
}

std::optional<LinkDestination> LinkDestination::fromURL(const platform::URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  // Rebuilds the URL from its path alone, so the fragment does not become part of the file's
  // identity.
  platform::URL withoutFragment = platform::URL::fileURL(url.absoluteURL().rawPath());
  auto file = CanonicalFileURL::fromURL(withoutFragment);
  if (!file) return std::nullopt;
  LinkDestination destination{*file, std::nullopt};
  // A URL that ends in a bare "#" has an empty fragment and counts as having no anchor.
  if (url.fragment() && !url.fragment()->empty()) destination.headingAnchor = *url.fragment();
  return destination;
}

std::string LinkDestination::urlString() const {
  std::string text = file.url().absoluteString();
  if (headingAnchor) text += "#" + platform::percentEncoded(*headingAnchor, "/:@!$&'()*+,;=?");
  return text;
}

}  // namespace orvane
