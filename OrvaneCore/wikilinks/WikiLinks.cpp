#include "OrvaneCore/wikilinks/WikiLinks.h"

#include "OrvaneCore/wikilinks/WikiLinkRanking.h"

#include <algorithm>
#include <climits>

#include "OrvaneCore/entries/DocumentKind.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

std::string_view stemOf(std::string_view name);

// The identity text is the path, composed and lower-cased piece by piece: its last
// component is the folded file name.
std::string_view foldedName(const WorkspaceEntry& entry) {
  std::string_view id = entry.canonicalFileURL().id();
  return id.substr(id.rfind('/') + 1);
}

std::string_view parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return path;
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// A file name's stem, by the extension rule: after the last ".", which is neither the
// first nor the last character.
std::string_view stemOf(std::string_view name) {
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
      equal = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == candidate[k];
    }
    if (equal) return i;
  }
  return SIZE_MAX;
}

}  // namespace

OpenableFileIndex OpenableFileIndex::build(const WorkspaceEntryList& entries) {
  return build(entries, Listing::notes);
}

OpenableFileIndex OpenableFileIndex::buildOfOtherFiles(const WorkspaceEntryList& entries) {
  return build(entries, Listing::otherFiles);
}

OpenableFileIndex OpenableFileIndex::build(const WorkspaceEntryList& entries, Listing listing) {
  OpenableFileIndex index;
  auto isIndexed = [listing](const WorkspaceEntry& entry) {
    DocumentKind kind = entry.documentKind();
    if (listing == Listing::notes) return isEditableDocument(kind);
    return kind != DocumentKind::folder && !isEditableDocument(kind);
  };
  // The keys in tree order (`first` holds the note's number), placed in the table once
  // their number is known.
  std::vector<Keyed> keys;
  auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
    std::optional<std::uint32_t> folder;  // numbered when its first note is indexed
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Entries and their names lie scattered over the heap, and the walk is bound by
      // waiting for them: each entry is fetched a few steps ahead, its names a few less.
      if (i + 8 < list.size()) __builtin_prefetch(list[i + 8].get());
      if (i + 4 < list.size()) {
        const CanonicalFileURL& ahead = list[i + 4]->canonicalFileURL();
        __builtin_prefetch(ahead.id().data());
        __builtin_prefetch(ahead.path().data());
      }
      const WorkspaceEntryPtr& entry = list[i];
      if (isIndexed(*entry)) {
        const CanonicalFileURL& url = entry->canonicalFileURL();
        std::string_view folded = foldedName(*entry);
        // Other files are named with their extension only: their stem is the whole name.
        std::string_view foldedStem = listing == Listing::notes ? stemOf(folded) : folded;
        std::string_view path = url.path();
        if (!folder) {
          folder = static_cast<std::uint32_t>(index.folders_.size());
          index.folders_.emplace(parentOf(path), *folder);
        }
        auto number = static_cast<std::uint32_t>(index.notes_.size());
        index.notes_.push_back({entry.get(), *folder, static_cast<std::uint32_t>(url.componentCount()),
                                static_cast<std::uint32_t>(std::min<std::size_t>(
                                    extensionPosition(path.substr(path.rfind('/') + 1)), UINT32_MAX))});
        auto name = static_cast<std::uint32_t>(index.text_.size());
        index.text_.append(folded);
        keys.push_back({hashOf(folded), name, static_cast<std::uint32_t>(folded.size()), number, 1});
        if (foldedStem.size() != folded.size()) {
          keys.push_back({hashOf(foldedStem), name, static_cast<std::uint32_t>(foldedStem.size()), number, 1});
        }
      }
      if (entry->children()) self(self, *entry->children());
    }
  };
  walk(walk, entries);
  index.keys_ = keys.size();
  // At most two thirds full: short probes without doubling the table's size.
  std::size_t capacity = 16;
  while (capacity < keys.size() + keys.size() / 2 + 1) capacity *= 2;
  index.slots_.assign(capacity, Keyed{0, 0, 0, 0, 0});
  const std::size_t mask = capacity - 1;
  // First pass: one slot per distinct name, counting its notes; each key remembers its slot.
  std::vector<std::uint32_t> slotOfKey(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const Keyed& key = keys[k];
    std::string_view name = index.text(key.name, key.nameLength);
    std::size_t slot = key.hash & mask;
    for (; index.slots_[slot].count != 0; slot = (slot + 1) & mask) {
      const Keyed& held = index.slots_[slot];
      if (held.hash == key.hash && index.text(held.name, held.nameLength) == name) break;
    }
    Keyed& held = index.slots_[slot];
    if (held.count == 0) held = Keyed{key.hash, key.name, key.nameLength, 0, 0};
    ++held.count;
    slotOfKey[k] = static_cast<std::uint32_t>(slot);
  }
  // Second pass: each name's notes side by side, in tree order.
  std::uint32_t next = 0;
  for (Keyed& slot : index.slots_) {
    slot.first = next;
    next += slot.count;
  }
  index.postings_.resize(keys.size());
  std::vector<std::uint32_t> filled(capacity, 0);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::uint32_t slot = slotOfKey[k];
    index.postings_[index.slots_[slot].first + filled[slot]++] = keys[k].first;
  }
  return index;
}

void OpenableFileIndex::candidates(std::string_view linkName,
                                   std::vector<const Note*>& found) const {
  found.clear();
  if (keys_ == 0) return;
  const std::uint32_t wanted = hashOf(linkName);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = wanted & mask; slots_[slot].count != 0; slot = (slot + 1) & mask) {
    const Keyed& key = slots_[slot];
    if (key.hash != wanted || text(key.name, key.nameLength) != linkName) continue;
    for (std::uint32_t i = 0; i < key.count; ++i) found.push_back(&notes_[postings_[key.first + i]]);
    return;
  }
}

std::optional<std::uint32_t> OpenableFileIndex::folderNumber(std::string_view folderPath) const {
  auto found = folders_.find(folderPath);
  if (found == folders_.end()) return std::nullopt;
  return found->second;
}

bool wikiLinkFoldersMatch(std::string_view id, const ParsedWikiLink& link, std::string_view rootID) {
  // The item's folders below the root; none for an item outside it.
  std::string_view rest = id;
  if (rootID != "/") {
    bool below = rest.size() > rootID.size() && rest.starts_with(rootID) && rest[rootID.size()] == '/';
    rest = below ? rest.substr(rootID.size()) : std::string_view();
  }
  rest = parentOf(rest);
  // Compared from the last folder back, as both lists end alike when they match.
  const std::size_t wanted = link.folders.size();
  std::size_t seen = 0;
  for (std::size_t end = rest.size(); end > 0;) {
    std::size_t slash = rest.rfind('/', end - 1);
    std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view piece = rest.substr(begin, end - begin);
    if (!piece.empty()) {
      // A folder beyond those written: fine for a relative link, not for one from the root.
      if (seen == wanted) return !link.isAbsolute;
      if (piece != link.folders[wanted - 1 - seen]) return false;
      ++seen;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return seen == wanted;
}

std::uint32_t wikiLinkExtensionRank(std::string_view fileName) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(extensionPosition(fileName), UINT32_MAX));
}

std::string_view describe(WikiLinkReason reason) {
  switch (reason) {
    case WikiLinkReason::onlyCandidate:
      return "only candidate";
    case WikiLinkReason::sameFolder:
      return "same folder as the linking note";
    case WikiLinkReason::fewerComponents:
      return "fewer path components";
    case WikiLinkReason::pathOrder:
      return "path order";
  }
  return "";
}

namespace {

// `piece` folded as identities are, into `out`'s storage: most link text is ASCII, which
// needs neither composition nor a new string.
void foldInto(std::string_view piece, std::string& out) {
  bool ascii = std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    out = platform::identityFolded(piece);
    return;
  }
  out.assign(piece);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

// parseWikiLink into `link`, whose strings keep their storage: false for text without a name.
bool parseWikiLinkInto(std::string_view text, ParsedWikiLink& link) {
  link.isAbsolute = !text.empty() && text.front() == '/';
  std::size_t folders = 0;
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    std::string_view piece =
        text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!piece.empty()) {
      if (last) {
        if (link.folders.size() <= folders) link.folders.emplace_back();
        foldInto(*last, link.folders[folders++]);
      }
      last = piece;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  link.folders.resize(folders);
  if (!last) return false;
  foldInto(*last, link.name);
  return true;
}

}  // namespace

std::optional<ParsedWikiLink> parseWikiLink(std::string_view text) {
  ParsedWikiLink link;
  if (!parseWikiLinkInto(text, link)) return std::nullopt;
  return link;
}

std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveWikiLink(
    const OpenableFileIndex& index, const CanonicalFileURL& root, std::string_view linkText,
    const CanonicalFileURL& relativeTo) {
  // Resolving is done for every link of a workspace at a time (reports, completion); the
  // parsed link and the scratch list are kept per thread rather than allocated per link.
  thread_local ParsedWikiLink parsed;
  if (!parseWikiLinkInto(linkText, parsed)) return std::nullopt;
  const ParsedWikiLink* link = &parsed;
  thread_local std::vector<const OpenableFileIndex::Note*> kept;
  index.candidates(link->name, kept);
  if (kept.empty()) return std::nullopt;
  // A linking note outside every indexed folder has no folder number and so no sibling.
  std::optional<std::uint32_t> linkingFolder;
  struct Traits {
    const OpenableFileIndex& index;
    const std::optional<std::uint32_t>& linkingFolder;
    std::string_view id(const OpenableFileIndex::Note* note) const { return note->entry->canonicalFileURL().id(); }
    std::uint32_t extensionRank(const OpenableFileIndex::Note* note) const { return note->extensionRank; }
    // Asked only of candidates with different extensions: the stems are read from the
    // entries then, rather than kept for every note.
    bool sameNote(const OpenableFileIndex::Note* a, const OpenableFileIndex::Note* b) const {
      return a->folder == b->folder && writtenStem(a) == writtenStem(b);
    }
    static std::string_view writtenStem(const OpenableFileIndex::Note* note) {
      std::string_view path = note->entry->canonicalFileURL().path();
      return stemOf(path.substr(path.rfind('/') + 1));
    }
    bool isBeside(const OpenableFileIndex::Note* note) const { return note->folder == linkingFolder; }
    std::uint32_t components(const OpenableFileIndex::Note* note) const { return note->components; }
  } traits{index, linkingFolder};
  narrowWikiLinkCandidates(kept, *link, root.id(), traits);
  if (kept.empty()) return std::nullopt;
  if (kept.size() > 1) linkingFolder = index.folderNumber(parentOf(relativeTo.path()));
  orderWikiLinkCandidates(kept, traits);

  WikiLinkResolution<WorkspaceEntryPtr> resolution{
      kept.front()->entry->shared_from_this(), {}, WikiLinkReason::onlyCandidate};
  resolution.alternatives.reserve(kept.size() - 1);
  for (std::size_t i = 1; i < kept.size(); ++i)
    resolution.alternatives.push_back(kept[i]->entry->shared_from_this());
  if (kept.size() > 1) {
    const OpenableFileIndex::Note* first = kept[0];
    const OpenableFileIndex::Note* second = kept[1];
    resolution.reason = traits.isBeside(first) != traits.isBeside(second) ? WikiLinkReason::sameFolder
                        : first->components != second->components ? WikiLinkReason::fewerComponents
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
