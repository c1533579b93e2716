#pragma once
// A workspace-wide look at its wiki links: the links that lead nowhere, the ones that could
// mean more than one note (with all their candidates and why the first wins), and the ones
// whose #heading the target note does not have. Built from the same name index that
// resolves links. Main thread: it reads the tree; it reads every note from disk.

#include <optional>
#include <string>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"

namespace orvane {

class Workspace;

struct WikiLinkOccurrence {
  CanonicalFileURL note;  // the note that holds the link
  std::size_t line = 0;   // 1-based
  std::string target;     // as written, before any "#" or "|"
  std::string anchor;     // after "#", empty when absent
};

struct LinkReport {
  struct Ambiguous {
    WikiLinkOccurrence link;
    CanonicalFileURL target;
    std::vector<CanonicalFileURL> alternatives;
    WikiLinkReason reason;
  };
  struct MissingHeading {
    WikiLinkOccurrence link;
    CanonicalFileURL target;
  };

  std::size_t notes = 0;  // notes read
  std::size_t links = 0;  // wiki links found in them
  std::vector<WikiLinkOccurrence> dead;
  std::vector<Ambiguous> ambiguous;
  std::vector<MissingHeading> missingHeadings;
  // Notes that could not be read (unreadable, too large), and zipped packages, which are
  // not opened for a report.
  std::vector<CanonicalFileURL> skipped;
};

// Reads every note of an activated workspace and resolves each wiki link in it.
LinkReport makeLinkReport(Workspace& workspace);

// The Markdown text of a note: a plain file's contents, or a TextBundle folder's text file.
// No value for a zipped package, or when the text cannot be read.
std::optional<std::string> readNoteText(const WorkspaceEntry& note);

}  // namespace orvane
