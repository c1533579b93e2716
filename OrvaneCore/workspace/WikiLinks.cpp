#include "OrvaneCore/workspace/WikiLinks.h"

#include <algorithm>
#include <climits>
#include <map>

#include "OrvaneCore/workspace/model/DocumentKind.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

bool isIndexed(const WorkspaceEntry& entry) { return isEditableDocument(entry.documentKind()); }

std::string_view parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return path;
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::size_t extensionPosition(const WorkspaceEntry& entry) {
  const auto& table = DocumentKinds::editableDocumentExtensions();
  std::string extension = platform::lowercased(entry.canonicalFileURL().pathExtension());
  auto it = std::find(table.begin(), table.end(), extension);
  return it == table.end() ? SIZE_MAX : static_cast<std::size_t>(it - table.begin());
}

// The folder components of an entry below the root, from its identity text (already NFC
// and lower-cased); empty when it does not lie below the root.
std::vector<std::string_view> foldersBelowRoot(const std::string& entryID, const std::string& rootID) {
  std::vector<std::string_view> folders;
  std::string_view rest(entryID);
  if (rootID != "/") {
    if (rest.size() <= rootID.size() || !rest.starts_with(rootID) || rest[rootID.size()] != '/') return folders;
    rest.remove_prefix(rootID.size());
  }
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

OpenableFileIndex OpenableFileIndex::build(const WorkspaceEntryList& entries) {
  OpenableFileIndex index;
  auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
    for (const auto& entry : list) {
      if (isIndexed(*entry)) {
        std::string withExtension = platform::identityFolded(entry->filename());
        std::string withoutExtension = platform::identityFolded(entry->canonicalFileURL().filenameStem());
        index.candidatesByLinkName_[withExtension].push_back(entry);
        if (withoutExtension != withExtension) index.candidatesByLinkName_[withoutExtension].push_back(entry);
      }
      if (entry->children()) self(self, *entry->children());
    }
  };
  walk(walk, entries);
  return index;
}

const WorkspaceEntryList* OpenableFileIndex::candidates(const std::string& linkName) const {
  auto it = candidatesByLinkName_.find(linkName);
  return it == candidatesByLinkName_.end() ? nullptr : &it->second;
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
  if (pieces.empty()) return std::nullopt;
  link.name = std::move(pieces.back());
  pieces.pop_back();
  link.folders = std::move(pieces);
  return link;
}

std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveWikiLink(const OpenableFileIndex& index,
                                                                     const CanonicalFileURL& root,
                                                                     std::string_view linkText,
                                                                     const CanonicalFileURL& relativeTo) {
  auto link = parseWikiLink(linkText);
  if (!link) return std::nullopt;
  const WorkspaceEntryList* listed = index.candidates(link->name);
  if (!listed) return std::nullopt;

  struct Candidate {
    WorkspaceEntryPtr entry;
    std::size_t position;
  };
  std::vector<Candidate> kept;
  for (const auto& entry : *listed) {
    // The index keys already are the two folded names; a candidate is listed under the name.
    if (link->isAbsolute || !link->folders.empty()) {
      auto folders = foldersBelowRoot(entry->canonicalFileURL().id(), root.id());
      if (link->isAbsolute) {
        if (folders.size() != link->folders.size()) continue;
      } else if (link->folders.size() > folders.size()) {
        continue;
      }
      std::size_t offset = folders.size() - link->folders.size();
      bool matches = true;
      for (std::size_t i = 0; i < link->folders.size() && matches; ++i) {
        matches = folders[offset + i] == link->folders[i];
      }
      if (!matches) continue;
    }
    kept.push_back({entry, extensionPosition(*entry)});
  }

  // Of the variants of one note (same folder, same stem as written), only the most
  // preferred extensions survive.
  std::map<std::pair<std::string_view, std::string>, std::size_t> bestPosition;
  for (const auto& c : kept) {
    std::pair<std::string_view, std::string> key{parentOf(c.entry->canonicalFileURL().path()),
                                                 c.entry->canonicalFileURL().filenameStem()};
    auto [it, inserted] = bestPosition.emplace(key, c.position);
    if (!inserted) it->second = std::min(it->second, c.position);
  }
  std::erase_if(kept, [&](const Candidate& c) {
    return c.position != bestPosition.at({parentOf(c.entry->canonicalFileURL().path()),
                                          c.entry->canonicalFileURL().filenameStem()});
  });
  if (kept.empty()) return std::nullopt;

  std::string_view linkingFolder = parentOf(relativeTo.path());
  struct Keys {
    int otherFolder;
    std::size_t components;
  };
  auto keysOf = [&](const WorkspaceEntry& e) {
    return Keys{parentOf(e.canonicalFileURL().path()) == linkingFolder ? 0 : 1, e.canonicalFileURL().componentCount()};
  };
  auto before = [&](const Candidate& a, const Candidate& b) {
    Keys ka = keysOf(*a.entry), kb = keysOf(*b.entry);
    if (ka.otherFolder != kb.otherFolder) return ka.otherFolder < kb.otherFolder;
    if (ka.components != kb.components) return ka.components < kb.components;
    return a.entry->canonicalFileURL().id() < b.entry->canonicalFileURL().id();
  };
  std::stable_sort(kept.begin(), kept.end(), before);

  WikiLinkResolution<WorkspaceEntryPtr> resolution{kept.front().entry, {}, WikiLinkReason::onlyCandidate};
  for (std::size_t i = 1; i < kept.size(); ++i) resolution.alternatives.push_back(kept[i].entry);
  if (kept.size() > 1) {
    Keys first = keysOf(*kept[0].entry), second = keysOf(*kept[1].entry);
    resolution.reason = first.otherFolder != second.otherFolder ? WikiLinkReason::sameFolder
                        : first.components != second.components ? WikiLinkReason::fewerComponents
                                                                 : WikiLinkReason::pathOrder;
  }
  return resolution;
}

std::optional<LinkDestination> LinkDestination::fromURL(const platform::URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  platform::URL withoutFragment = platform::URL::fileURL(url.absoluteURL().rawPath());
  auto file = CanonicalFileURL::fromURL(withoutFragment);
  if (!file) return std::nullopt;
  LinkDestination destination{*file, std::nullopt};
  if (url.fragment() && !url.fragment()->empty()) destination.headingAnchor = *url.fragment();
  return destination;
}

std::string LinkDestination::urlString() const {
  std::string text = file.url().absoluteString();
  if (headingAnchor) text += "#" + platform::percentEncoded(*headingAnchor, "/:@!$&'()*+,;=?");
  return text;
}

}  // namespace orvane
