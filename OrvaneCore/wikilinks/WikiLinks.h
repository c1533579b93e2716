#pragma once
// Finding the note a wiki link ([[Meeting notes]], [[Projects/Meeting notes]],
// [[/Projects/Meeting notes]]) most likely means, through an index from link names to the
// workspace's notes. Matching ignores letter case and Unicode form, takes the name with or
// without its extension, lets folder components narrow the choice, prefers a note's
// Markdown variant over its other variants, and ranks the rest by closeness to the linking
// note. See WIKI_LINKS.md.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane {

// Link name (NFC, lower-cased file name with and without extension) → notes, in tree order.
// The index lives no longer than the tree it was built from: the workspace drops it
// whenever entries come or go or names change, so it holds the entries without owning them.
class OpenableFileIndex {
 public:
  // What resolving a link reads about a note, gathered when the index is built so that a
  // lookup reads one compact array rather than the entries scattered over the heap.
  struct Note {
    WorkspaceEntry* entry;
    std::uint32_t folder;         // the same number for notes in one folder
    std::uint32_t components;     // of its path
    std::uint32_t extensionRank;  // of its extension among the preferred ones
  };

  // Walks the tree depth-first; only plain-text and TextBundle documents are indexed.
  static OpenableFileIndex build(const WorkspaceEntryList& entries);
  // The same walk over every other file (images, PDFs, archives, …; no folders, no notes),
  // each listed under its file name with extension only: a link names such a file as
  // "[[diagram.svg]]", never as "[[diagram]]". Resolution against it follows the same rules.
  static OpenableFileIndex buildOfOtherFiles(const WorkspaceEntryList& entries);
  // The notes listed under a link name (folded), in tree order, into `found` (whose storage
  // is reused).
  void candidates(std::string_view linkName, std::vector<const Note*>& found) const;
  // The folder number of notes lying directly in `folderPath` (as the path writes it);
  // none when no indexed note lies there.
  std::optional<std::uint32_t> folderNumber(std::string_view folderPath) const;
  std::string_view text(std::uint32_t offset, std::uint32_t length) const {
    return std::string_view(text_).substr(offset, length);
  }
  std::size_t size() const { return keys_; }

 private:
  enum class Listing { notes, otherFiles };
  static OpenableFileIndex build(const WorkspaceEntryList& entries, Listing listing);

  // An open-addressed table of the distinct link names (linear probing, at most two thirds
  // full), each naming its run of `postings_` in tree order. One slot per name, not per note:
  // thousands of notes sharing a name ("README.md") would otherwise form one long run that
  // every insertion and every unrelated lookup landing in it has to walk.
  struct Keyed {
    std::uint32_t hash;  // the top half of the name's std::hash
    std::uint32_t name;  // the key's text: at this offset of `text_`
    std::uint32_t nameLength;
    std::uint32_t first;  // into `postings_`
    std::uint32_t count;  // 0: a free slot
  };
  static std::uint32_t hashOf(std::string_view name) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name) >> 32);
  }
  std::vector<Keyed> slots_;
  std::vector<std::uint32_t> postings_;  // note numbers
  std::size_t keys_ = 0;
  std::vector<Note> notes_;
  std::string text_;
  // Folder paths as the entries' own paths write them; the entries outlive the index.
  std::unordered_map<std::string_view, std::uint32_t> folders_;
};

// Why the target was chosen over the first alternative.
enum class WikiLinkReason {
  onlyCandidate,    // nothing else matched (after hiding other extensions of the same note)
  sameFolder,       // it lies beside the linking note and the alternative does not
  fewerComponents,  // its path is shorter
  pathOrder,        // everything else equal: its path comes first
};
std::string_view describe(WikiLinkReason reason);

template <class T>
struct WikiLinkResolution {
  T target;
  std::vector<T> alternatives;  // best first
  WikiLinkReason reason = WikiLinkReason::onlyCandidate;
  bool isAmbiguous() const { return !alternatives.empty(); }
  bool operator==(const WikiLinkResolution&) const = default;
};

// The parts of a link text: its name and folder components (NFC, lower-cased), and whether
// it starts at the workspace root. No value for text without a name ("", "/", "//").
struct ParsedWikiLink {
  std::string name;
  std::vector<std::string> folders;
  bool isAbsolute = false;
};
[[nodiscard]] std::optional<ParsedWikiLink> parseWikiLink(std::string_view text);

// The rank by which resolution prefers one variant of a note over another in its folder:
// the position of the file name's extension among the editable document extensions
// (Markdown first, then "txt", then packages), letter case ignored; unlisted extensions and
// names without one rank last (UINT32_MAX).
std::uint32_t wikiLinkExtensionRank(std::string_view fileName);

// Resolution against an index of a workspace rooted at `root`, for a link in the document
// `relativeTo`. No value when nothing matches.
[[nodiscard]] std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveWikiLink(
    const OpenableFileIndex& index, const CanonicalFileURL& root, std::string_view linkText,
    const CanonicalFileURL& relativeTo);

// A file to open, with an optional heading inside it.
struct LinkDestination {
  CanonicalFileURL file;
  std::optional<std::string> headingAnchor;

  // No value unless `url` is a well-formed file URL; an empty fragment is no anchor.
  [[nodiscard]] static std::optional<LinkDestination> fromURL(const platform::URL& url);
  // The file's URL, with the anchor as its fragment.
  std::string urlString() const;
  bool operator==(const LinkDestination&) const = default;
};

}  // namespace orvane
