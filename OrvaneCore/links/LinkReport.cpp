#include "OrvaneCore/links/LinkReport.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Fennel/AST.h"
#include "OrvaneCore/links/NoteLinks.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace {

// The link at `link` of `ast`, into `occurrence`, whose strings keep their storage from one
// link to the next.
void readOccurrence(const fennel::AST& ast, fennel::NodeIndex link, WikiLinkOccurrence& occurrence) {
  const fennel::Node& node = ast.node(link);
  const fennel::NodeDetails& details = ast.details(link);
  const std::string& text = ast.markdown();
  occurrence.isEmbed = isEmbedBefore(text, node.range.begin);
  const std::uint32_t begin = node.range.begin - (occurrence.isEmbed ? 1 : 0);
  occurrence.line = ast.lineNumber(node.range.begin);
  occurrence.target.assign(ast.source(details.destination));
  occurrence.anchor.assign(ast.source(details.anchor));
  occurrence.written.assign(std::string_view(text).substr(begin, node.range.end - begin));
}

// A link kept past its note's turn (its anchor is checked after the pass), its texts in one
// arena shared by all such links rather than in strings and a URL of its own.
struct HeldLink {
  std::size_t order;  // among all links of the report
  std::size_t note;   // in the report's list of notes
  std::size_t line;
  std::size_t text;  // offset in the arena of the written link, then its target, then its anchor
  std::size_t writtenLength, targetLength, anchorLength;
  bool isEmbed;
};

class HeldLinks {
 public:
  HeldLink hold(const WikiLinkOccurrence& link, std::size_t note, std::size_t order) {
    HeldLink held{order, note, link.line, text_.size(), link.written.size(), link.target.size(), link.anchor.size(),
                  link.isEmbed};
    text_.append(link.written).append(link.target).append(link.anchor);
    return held;
  }
  std::string_view anchor(const HeldLink& held) const {
    return std::string_view(text_).substr(held.text + held.writtenLength + held.targetLength, held.anchorLength);
  }
  WikiLinkOccurrence occurrence(const HeldLink& held, const CanonicalFileURL& note) const {
    std::string_view text = std::string_view(text_).substr(held.text);
    return {note,
            held.line,
            std::string(text.substr(held.writtenLength, held.targetLength)),
            std::string(text.substr(held.writtenLength + held.targetLength, held.anchorLength)),
            std::string(text.substr(0, held.writtenLength)),
            held.isEmbed};
  }

 private:
  std::string text_;
};

using ParsedNote = std::expected<fennel::AST, std::error_code>;

ParsedNote parseNoteAt(const std::string& path, DocumentKind kind) {
  auto textPath = noteTextPath(path, kind);
  if (!textPath) return std::unexpected(textPath.error());
  auto text = platform::readWholeFile(*textPath, kMaxLinkedNoteBytes);
  if (!text) return std::unexpected(text.error());
  auto tree = fennel::AST::fromMarkdown(std::move(*text));
  if (!tree) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return std::move(*tree);
}

// Reads and parses the notes in order on a thread of its own while the caller resolves the
// links of those already parsed: at most kAhead notes wait, so the report never holds the
// whole workspace's text. The entries stay as they are meanwhile: the tree changes only on
// the main thread, which is busy with the report.
class NoteReader {
 public:
  explicit NoteReader(const WorkspaceEntryList& notes)
      : notes_(notes), thread_([this](std::stop_token stop) { run(stop); }) {}
  ~NoteReader() {
    thread_.request_stop();
    space_.notify_all();
  }

  // The next note's parse, in the order given.
  ParsedNote next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    ParsedNote parsed = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    return parsed;
  }

 private:
  // Enough to keep both threads busy; each waiting note holds its text and parse.
  static constexpr std::size_t kAhead = 8;

  void run(std::stop_token stop) {
    for (const auto& note : notes_) {
      ParsedNote parsed = parseNoteAt(note->canonicalFileURL().path(), note->documentKind());
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return queue_.size() < kAhead || stop.stop_requested(); });
      if (stop.stop_requested()) return;
      queue_.push_back(std::move(parsed));
      ready_.notify_one();
    }
  }

  const WorkspaceEntryList& notes_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<ParsedNote> queue_;  // guarded by mutex_
  std::jthread thread_;           // last: it stops and joins before the rest goes
};

// Keeps every finding, for makeLinkReport's whole report.
class CollectedReport final : public LinkReportSink {
 public:
  explicit CollectedReport(LinkReport& report) : report_(report) {}
  void skipped(const CanonicalFileURL& note, std::optional<std::error_code> error) override {
    report_.skipped.push_back(note);
    if (error) report_.unreadable.push_back({note, *error});
  }
  void dead(const WikiLinkOccurrence& link) override { report_.dead.push_back(link); }
  void ambiguous(const LinkReport::Ambiguous& link) override { report_.ambiguous.push_back(link); }
  void missingHeading(const LinkReport::MissingHeading& heading) override {
    report_.missingHeadings.push_back(heading);
  }

 private:
  LinkReport& report_;
};

}  // namespace

LinkReport makeLinkReport(Workspace& workspace) {
  LinkReport report;
  CollectedReport collected(report);
  LinkReportCounts counts = makeLinkReport(workspace, collected);
  report.notes = counts.notes;
  report.links = counts.links;
  return report;
}

LinkReportCounts makeLinkReport(Workspace& workspace, LinkReportSink& sink) {
  platform::MainExecutor::shared().assertCurrent();
  LinkReportCounts counts;
  // Files other than notes, indexed only once a link names no note.
  std::optional<OpenableFileIndex> otherFiles;
  auto resolveAmongOtherFiles = [&](const WikiLinkOccurrence& link) {
    if (!otherFiles) otherFiles = OpenableFileIndex::buildOfOtherFiles(workspace.entries());
    return resolveWikiLink(*otherFiles, workspace.rootURL(), link.target, link.note);
  };
  // One finding's storage, reused from one ambiguous link to the next.
  LinkReport::Ambiguous ambiguous{{workspace.rootURL()}, workspace.rootURL(), {}, WikiLinkReason::onlyCandidate};
  auto reportAmbiguity = [&](const WikiLinkOccurrence& link, const WikiLinkResolution<WorkspaceEntryPtr>& resolution) {
    if (!resolution.isAmbiguous()) return;
    ambiguous.link = link;
    ambiguous.target = resolution.target->canonicalFileURL();
    ambiguous.alternatives.clear();
    for (const auto& entry : resolution.alternatives) ambiguous.alternatives.push_back(entry->canonicalFileURL());
    ambiguous.reason = resolution.reason;
    sink.ambiguous(ambiguous);
  };
  HeldLinks held;
  // Missing anchors with the place of their link among all links, so that those checked
  // after the pass (in other notes) take their place among those checked in it.
  struct Missing {
    HeldLink link;
    WorkspaceEntryPtr target;
    AnchorKind kind;
  };
  std::vector<Missing> missing;
  // Links into other notes' anchors, checked once every note has been read: each target is
  // parsed again then, once, instead of every parsed note being kept for them.
  std::unordered_map<const WorkspaceEntry*, std::pair<WorkspaceEntryPtr, std::vector<HeldLink>>> pending;

  const WorkspaceEntryList notes =
      workspace.entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument});
  NoteReader reader(notes);
  WikiLinkOccurrence link{workspace.rootURL()};  // each note's URL, then each link in turn
  for (std::size_t n = 0; n < notes.size(); ++n) {
    const WorkspaceEntryPtr& note = notes[n];
    const ParsedNote ast = reader.next();
    if (!ast) {
      sink.skipped(note->canonicalFileURL(), ast.error() == std::errc::operation_not_supported
                                                 ? std::nullopt
                                                 : std::optional<std::error_code>(ast.error()));
      continue;
    }
    ++counts.notes;
    link.note = note->canonicalFileURL();
    auto nodes = ast->nodes();
    for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
      if (nodes[i].kind != fennel::NodeKind::wikiLink) continue;
      const std::size_t order = counts.links++;
      readOccurrence(*ast, i, link);
      if (link.target.empty()) {
        // "[[#Heading]]": a place in this very note.
        AnchorCheck check = checkAnchor(*ast, link.anchor);
        if (!check.found) missing.push_back({held.hold(link, n, order), note, check.kind});
        continue;
      }
      auto resolution = workspace.resolveWikiLink(link.target, link.note);
      if (!resolution) {
        // Not a note: a file such as "diagram.svg" (whose anchors are no headings), or nothing.
        if (auto file = resolveAmongOtherFiles(link)) {
          reportAmbiguity(link, *file);
        } else {
          sink.dead(link);
        }
        continue;
      }
      if (!link.anchor.empty()) {
        auto& [target, links] = pending[resolution->target.get()];
        target = resolution->target;
        links.push_back(held.hold(link, n, order));
      }
      reportAmbiguity(link, *resolution);
    }
  }
  // A target that cannot be read is listed among the unreadable notes instead.
  for (const auto& [key, targetAndLinks] : pending) {
    const auto& [target, links] = targetAndLinks;
    const ParsedNote ast = parseNoteAt(target->canonicalFileURL().path(), target->documentKind());
    if (!ast) continue;
    for (const HeldLink& pendingLink : links) {
      AnchorCheck check = checkAnchor(*ast, held.anchor(pendingLink));
      if (!check.found) missing.push_back({pendingLink, target, check.kind});
    }
  }
  std::sort(missing.begin(), missing.end(), [](const Missing& a, const Missing& b) { return a.link.order < b.link.order; });
  for (const Missing& m : missing) {
    sink.missingHeading(
        {held.occurrence(m.link, notes[m.link.note]->canonicalFileURL()), m.target->canonicalFileURL(), m.kind});
  }
  return counts;
}

}  // namespace orvane
