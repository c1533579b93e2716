#pragma once
// A workspace-wide look at its wiki links: the links that lead nowhere, the ones that could
// mean more than one note (with all their candidates and why the first wins), and the ones
// whose #anchor the target note does not have. Main thread: it reads the tree; it reads
// every note from disk, on a second thread that parses a few notes ahead of the one whose
// links are resolved, so no more than those few notes' text is held at once.
//
// A link resolves as the workspace resolves it (WikiLinks.h); one that names no note is
// looked up once more among the workspace's other files (images, PDFs, …) by file name with
// extension, under the same folder rules ("![[diagram.svg]]", "[[Papers/paper.pdf]]"). A
// link with an anchor only ("[[#Intro]]") leads into its own note. Anchors are checked as
// checkAnchor does (AnchorCheck.h), in notes only.

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/links/AnchorCheck.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"

namespace orvane {

class Workspace;

struct WikiLinkOccurrence {
  CanonicalFileURL note;  // the note that holds the link
  std::size_t line = 0;   // 1-based; lines end at LF, CRLF or a lone CR
  std::string target;     // as written, before any "#" or "|"; empty for a link into its own note
  std::string anchor;     // after "#", empty when absent
  std::string written;    // the whole link as the note writes it, "[[" to "]]", "!" included
  bool isEmbed = false;   // written "![[…]]"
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
    CanonicalFileURL target;                // the note without the heading (the linking note for "[[#…]]")
    AnchorKind kind = AnchorKind::heading;  // a missing block for "#^id"
  };
  struct Unreadable {
    CanonicalFileURL note;
    std::error_code error;  // as readNote fails
  };

  std::size_t notes = 0;  // notes read
  std::size_t links = 0;  // wiki links found in them
  std::vector<WikiLinkOccurrence> dead;
  std::vector<Ambiguous> ambiguous;
  std::vector<MissingHeading> missingHeadings;
  // Notes that could not be read (unreadable, too large, a TextBundle without text), and
  // zipped packages, which are not opened for a report.
  std::vector<CanonicalFileURL> skipped;
  // The skipped notes that could not be read, and why (zipped packages are not among them).
  std::vector<Unreadable> unreadable;
};

// Takes a report's findings one at a time, so that a caller can write them out instead of
// holding them all (a large workspace has tens of thousands of ambiguous links). Skipped
// notes, dead and ambiguous links arrive as they are found, in tree and link order; missing
// anchors arrive after the pass, in the order their links are written.
class LinkReportSink {
 public:
  virtual ~LinkReportSink() = default;
  // `error`: why the note could not be read; none for a zipped package, which is not opened.
  virtual void skipped(const CanonicalFileURL& note, std::optional<std::error_code> error) = 0;
  virtual void dead(const WikiLinkOccurrence& link) = 0;
  virtual void ambiguous(const LinkReport::Ambiguous& link) = 0;
  virtual void missingHeading(const LinkReport::MissingHeading& heading) = 0;
};

struct LinkReportCounts {
  std::size_t notes = 0;  // notes read
  std::size_t links = 0;  // wiki links found in them
};

// Reads every note of an activated workspace and resolves each wiki link in it.
LinkReport makeLinkReport(Workspace& workspace);
// The same, handing each finding to `sink` rather than keeping it.
LinkReportCounts makeLinkReport(Workspace& workspace, LinkReportSink& sink);

}  // namespace orvane
