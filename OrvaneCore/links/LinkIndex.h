#pragma once
// The links of every note of a workspace, and the other way round: who links to an item.
//
// For each note the index keeps compact records (NoteLinks.h): its wiki links, embeds,
// Markdown links and images to local files, reference definitions, headings and block ids,
// with exact byte ranges, plus the note's stamp (modification time, size, content hash). No
// parse tree is kept. Each link is resolved as the workspace resolves it: a wiki link to a
// note (WikiLinks.h), failing that to another file by its full name; a Markdown destination
// to the path it reads as (LinkDestinations.h), whether or not something is there.
//
// The index follows the workspace: on every WorkspaceEntryDidChange it reads the notes that
// appeared, re-reads the notes whose stamp changed (an edit costs one note, whatever the
// workspace's size), drops the ones that went, and resolves again only the wiki links whose
// name an added, removed or renamed item carries.
//
// Main thread only (it reads the workspace's tree); building reads the notes on worker
// threads. See RENAMES.md.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/links/LinkDestinations.h"
#include "OrvaneCore/links/NoteLinks.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"
#include "OrvaneCore/workspace/WorkspaceChange.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

class Workspace;

// What a note's text file looked like when it was read.
struct NoteStamp {
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // of the bytes
  bool operator==(const NoteStamp&) const = default;
};
// A fast 64-bit hash of a note's bytes for telling changed notes apart; the same in every
// build (undo journals keep it). Not cryptographic: sizes, dates and the replaced bytes are
// compared too.
std::uint64_t hashOfNoteText(std::string_view bytes);

class LinkIndex {
 public:
  struct LinkRef {
    std::uint32_t note = 0;  // slot, see note(slot)
    std::uint32_t link = 0;  // position in the note's links
    bool operator==(const LinkRef&) const = default;
  };
  using TargetMap = std::map<std::string, std::vector<LinkRef>, std::less<>>;
  using NameMap = std::unordered_map<std::string, std::vector<LinkRef>>;

  struct Link {
    NoteLink at;
    DestinationStyle style;    // Markdown links
    bool isAmbiguous = false;  // wiki links whose target has alternatives
    std::uint32_t text = 0;    // the note's arena: target, anchor, then (Markdown) path and suffix
    std::uint32_t pathLength = 0;
    std::uint32_t suffixLength = 0;
    TargetMap::value_type* resolved = nullptr;  // the item's identity; none for dead wiki links
    NameMap::value_type* name = nullptr;        // wiki links: their folded name
  };

  struct Note {
    explicit Note(CanonicalFileURL url) : url(std::move(url)) {}
    CanonicalFileURL url;
    std::string textFile;  // the file holding the text: the note, or a TextBundle's text file
    NoteStamp stamp;
    std::error_code unreadable;  // why the note could not be read; it then has no links
    std::vector<Link> links;
    std::vector<NoteHeading> headings;
    std::vector<NoteBlockID> blockIDs;
    std::string arena;

    // A link's target as written (a wiki target, or a Markdown destination with its "<>").
    std::string_view target(const Link& link) const {
      return std::string_view(arena).substr(link.text, link.at.targetEnd - link.at.targetBegin);
    }
    std::string_view anchor(const Link& link) const {
      return std::string_view(arena).substr(link.text + (link.at.targetEnd - link.at.targetBegin),
                                            link.at.anchorEnd - link.at.anchorBegin);
    }
    // Markdown links: the path the destination reads as, and its "?query#fragment".
    std::string_view destinationPath(const Link& link) const {
      return std::string_view(arena).substr(linkTextEnd(link), link.pathLength);
    }
    std::string_view destinationSuffix(const Link& link) const {
      return std::string_view(arena).substr(linkTextEnd(link) + link.pathLength, link.suffixLength);
    }
    // The identity of what the link resolves to; empty when nothing.
    std::string_view resolvedID(const Link& link) const {
      return link.resolved ? std::string_view(link.resolved->first) : std::string_view();
    }
    // The folder relative Markdown destinations start from.
    std::string linkBase() const;

   private:
    std::uint32_t linkTextEnd(const Link& link) const {
      return link.text + (link.at.targetEnd - link.at.targetBegin) + (link.at.anchorEnd - link.at.anchorBegin);
    }
  };

  // Reads every note of an activated workspace and starts following its changes.
  static std::unique_ptr<LinkIndex> make(std::shared_ptr<Workspace> workspace);
  ~LinkIndex();
  LinkIndex(const LinkIndex&) = delete;
  LinkIndex& operator=(const LinkIndex&) = delete;

  Workspace& workspace() const { return *workspace_; }
  std::size_t noteCount() const { return bySlot_.size() - free_.size(); }
  std::size_t linkCount() const { return linkCount_; }
  // How many times a note was read since the index was made (building included).
  std::size_t notesRead() const { return notesRead_; }

  // The note at a URL; null when it is not indexed.
  const Note* note(const CanonicalFileURL& url) const;
  std::optional<std::uint32_t> slot(const CanonicalFileURL& url) const;
  const Note& note(std::uint32_t slot) const { return *bySlot_[slot]; }
  const Link& link(LinkRef ref) const { return bySlot_[ref.note]->links[ref.link]; }
  // Every indexed note, in no particular order.
  template <class Visitor>
  void forEachNote(Visitor&& visit) const {
    for (const auto& note : bySlot_) {
      if (note) visit(*note);
    }
  }

  // The links that resolve to the item (and, with `inside`, to anything below it), ordered
  // by the linking note's path, then position.
  std::vector<LinkRef> linksTo(const CanonicalFileURL& item, bool inside) const;
  // The wiki links whose folded name (NFC, lower case; see parseWikiLink) is `name`.
  const std::vector<LinkRef>* wikiLinksNamed(std::string_view name) const;

  // Reads the note again when its text file's modification time or size differs from the
  // stamp; answers whether it did. A note that is gone is dropped.
  bool refreshIfChanged(const CanonicalFileURL& url);

  // The workspace's name indexes for resolution: notes, and every other file.
  const OpenableFileIndex& notesIndex() const;
  const OpenableFileIndex& otherFilesIndex() const;

  // What the index does with a posted change (it observes them itself; tests may call it).
  void handle(const WorkspaceEntryDidChange& change);

  // A note read and scanned, not yet resolved (what worker threads hand over).
  struct Scanned;

 private:
  explicit LinkIndex(std::shared_ptr<Workspace> workspace);
  std::uint32_t insert(const WorkspaceEntryPtr& entry, Scanned scanned);
  void replaceContents(std::uint32_t slot, Scanned scanned);
  void drop(std::uint32_t slot);
  void unlinkAll(Note& note, std::uint32_t slot);
  void linkAll(Note& note, std::uint32_t slot);
  void resolveWikiLink(Note& note, std::uint32_t slot, std::uint32_t index);
  void attach(Link& link, std::string id, LinkRef ref);
  void detach(Link& link, LinkRef ref);
  std::optional<std::uint32_t> slotOf(const WorkspaceEntry& entry) const;

  std::shared_ptr<Workspace> workspace_;
  platform::NotificationCenter::Observation observation_;
  std::vector<std::unique_ptr<Note>> bySlot_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<std::string, std::uint32_t> byID_;
  // Entries of the tree: a note's entry may keep its object but change its path.
  std::unordered_map<const WorkspaceEntry*, std::pair<std::weak_ptr<WorkspaceEntry>, std::uint32_t>> byEntry_;
  std::vector<const WorkspaceEntry*> entryOfSlot_;
  TargetMap targets_;
  NameMap names_;
  // Wiki-link targets other than notes, by entry: when one is renamed in place, the links to
  // its old path are found again. Entries whose links went stay until the entry goes.
  std::unordered_map<const WorkspaceEntry*, std::pair<std::weak_ptr<WorkspaceEntry>, std::string>> targetEntries_;
  std::size_t linkCount_ = 0;
  std::size_t notesRead_ = 0;
  mutable std::optional<OpenableFileIndex> otherFiles_;
  mutable std::uint64_t otherFilesGeneration_ = 0;
};

}  // namespace orvane
