#pragma once
// Plans that keep every link leading where it led when an item is renamed or moved (a note,
// a package, or a folder with everything inside it), or when a heading is renamed.
//
// A rename plan lists every link that resolved to the item (or into it) and would not
// resolve to the same item afterwards, every link in a moving note that would read
// differently from its new place, and every link to another item whose name the moved item
// would take over; with the new text of each. The state afterwards is worked out exactly,
// without touching the disk (WikiLinkView.h). New link texts keep the link's own style: wiki
// or Markdown, with or without extension, absolute or relative, its anchor, label and embed
// mark (only the target is replaced); a wiki target is the shortest that names the item
// alone from the linking note (the name, else with as many trailing folders as it takes).
// Links that were ambiguous are reported, not guessed; so are links no text in their style
// could name the item with (a name holding "]", "|" or "#").
//
// Planning reads the link index and the tree: main thread. It reads again, before planning,
// the notes whose stamp changed since they were indexed. Nothing is written. See RENAMES.md.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/links/LinkIndex.h"
#include "OrvaneCore/workspace/WorkspaceFileOperations.h"

namespace orvane {

// Why a text changes.
enum class LinkEditReason : std::uint8_t {
  targetMoved,     // the link led to the item, or into it, and the item moves
  noteMoved,       // the link lies in a note that moves, and would read differently there
  targetKept,      // another item would take the link's name: it keeps its own target
  headingRenamed,  // the link's "#anchor" named the renamed heading (or passed through it)
  heading,         // the heading itself
};
std::string_view describe(LinkEditReason reason);

// One replacement in a note's text, in bytes of the text as planned.
struct TextEdit {
  std::uint32_t begin = 0, end = 0;
  std::string oldText;
  std::string newText;
  std::uint32_t line = 0, column = 0;
  LinkEditReason reason = LinkEditReason::targetMoved;
  bool isWikiLink = false;  // the edit is in a wiki link (else a Markdown link, or the heading)
  // Anchor edits: the link's target as written ("" for "[[#…]]"), which tells the link apart
  // in a text whose positions moved (an open document with unsaved changes).
  std::string linkTarget;
  bool operator==(const TextEdit&) const = default;
};

struct NoteEdits {
  CanonicalFileURL note = CanonicalFileURL::fromNormalizedPath("/");  // where it is now
  // Where it is once the item moved (itself, unless it moves along).
  CanonicalFileURL noteAfter = CanonicalFileURL::fromNormalizedPath("/");
  bool isPackage = false;       // a TextBundle: the text lives in `textFile` inside it
  std::string textFile;         // the file holding the text now
  NoteStamp stamp;              // the text file as planned
  std::vector<TextEdit> edits;  // in text order, not overlapping
};

struct ReportedLink {
  enum class Why : std::uint8_t {
    ambiguous,   // the link could mean several items: it is not guessed at
    unwritable,  // no text in the link's style names the item alone from there
  };
  CanonicalFileURL note;
  std::uint32_t line = 0, column = 0;
  std::string written;  // the link's target (or anchor) as written
  Why why = Why::ambiguous;
  std::vector<CanonicalFileURL> candidates;  // ambiguous: what it could mean, the current choice first
};
std::string_view describe(ReportedLink::Why why);

struct RenamePlan {
  enum class Kind : std::uint8_t { rename, move, renameHeading };
  Kind kind = Kind::rename;
  CanonicalFileURL root = CanonicalFileURL::fromNormalizedPath("/");  // the workspace's folder
  // What is renamed or moved, and where it goes; for a heading, the note (both).
  CanonicalFileURL item = CanonicalFileURL::fromNormalizedPath("/");
  CanonicalFileURL destination = CanonicalFileURL::fromNormalizedPath("/");
  std::string oldHeading, newHeading;
  std::vector<NoteEdits> notes;  // by path
  std::vector<ReportedLink> reported;
  // Notes that could not be read when indexed: their links, if any, are not in the plan.
  std::vector<CanonicalFileURL> unreadNotes;

  std::size_t editCount() const;
};

struct RenamePlanError {
  struct NotInWorkspace {
    std::string path;
    bool operator==(const NotInWorkspace&) const = default;
  };
  struct InvalidName {
    RenameError reason;
    bool operator==(const InvalidName&) const = default;
  };
  // Something already has the destination's name (any spelling of it).
  struct DestinationTaken {
    std::string path;
    bool operator==(const DestinationTaken&) const = default;
  };
  struct NotAFolder {
    std::string path;
    bool operator==(const NotAFolder&) const = default;
  };
  struct IntoItself {
    bool operator==(const IntoItself&) const = default;
  };
  struct HeadingNotFound {
    std::string heading;
    bool operator==(const HeadingNotFound&) const = default;
  };
  // A new heading must be one line of text.
  struct InvalidHeading {
    bool operator==(const InvalidHeading&) const = default;
  };
  struct UnreadableNote {
    std::string path;
    std::error_code error;
    bool operator==(const UnreadableNote&) const = default;
  };
  std::variant<NotInWorkspace, InvalidName, DestinationTaken, NotAFolder, IntoItself, HeadingNotFound, InvalidHeading,
               UnreadableNote>
      value;
  bool operator==(const RenamePlanError&) const = default;
  std::string describe() const;
};

// Renaming the item at `item` to `newName` in its folder (trimmed of white space, used as
// it is: no extension is added). The same name plans nothing.
[[nodiscard]] std::expected<RenamePlan, RenamePlanError> planRename(LinkIndex& index, const CanonicalFileURL& item,
                                                                    std::string_view newName);
// Moving the item into `folder` (the workspace's root or one of its folders).
[[nodiscard]] std::expected<RenamePlan, RenamePlanError> planMove(LinkIndex& index, const CanonicalFileURL& item,
                                                                  const CanonicalFileURL& folder);
// Renaming the heading `oldHeading` of the note (named as a wiki-link anchor names it:
// "Goals", "Plan#Goals") to `newHeading` (Markdown, one line), with every wiki-link anchor
// that named it or passed through it, in the note itself and in every note linking to it.
[[nodiscard]] std::expected<RenamePlan, RenamePlanError> planHeadingRename(LinkIndex& index,
                                                                           const CanonicalFileURL& note,
                                                                           std::string_view oldHeading,
                                                                           std::string_view newHeading);

// The text with the edits applied (edits in text order, not overlapping, within the text).
std::string applyEdits(std::string_view text, const std::vector<TextEdit>& edits);

}  // namespace orvane
