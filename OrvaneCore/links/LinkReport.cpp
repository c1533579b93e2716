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

WikiLinkOccurrence occurrenceOf(const fennel::AST& ast, fennel::NodeIndex link, const CanonicalFileURL& note) {
  const fennel::Node& node = ast.node(link);
  const fennel::NodeDetails& details = ast.details(link);
  const std::string& text = ast.markdown();
  const bool isEmbed = isEmbedBefore(text, node.range.begin);
  const std::uint32_t begin = node.range.begin - (isEmbed ? 1 : 0);
  return {note,
          ast.lineNumber(node.range.begin),
          std::string(ast.source(details.destination)),
          std::string(ast.source(details.anchor)),
          text.substr(begin, node.range.end - begin),
          isEmbed};
}

std::vector<CanonicalFileURL> urlsOf(const std::vector<WorkspaceEntryPtr>& entries) {
  std::vector<CanonicalFileURL> urls;
  urls.reserve(entries.size());
  for (const auto& entry : entries) urls.push_back(entry->canonicalFileURL());
  return urls;
}

}  // namespace

namespace {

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
// whole workspace's text.
class NoteReader {
 public:
  struct Note {
    std::string path;
    DocumentKind kind;
  };
  explicit NoteReader(std::vector<Note> notes)
      : notes_(std::move(notes)), thread_([this](std::stop_token stop) { run(stop); }) {}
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
  static constexpr std::size_t kAhead = 32;

  void run(std::stop_token stop) {
    for (const auto& note : notes_) {
      ParsedNote parsed = parseNoteAt(note.path, note.kind);
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return queue_.size() < kAhead || stop.stop_requested(); });
      if (stop.stop_requested()) return;
      queue_.push_back(std::move(parsed));
      ready_.notify_one();
    }
  }

  const std::vector<Note> notes_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<ParsedNote> queue_;  // guarded by mutex_
  std::jthread thread_;           // last: it stops and joins before the rest goes
};

}  // namespace

LinkReport makeLinkReport(Workspace& workspace) {
  platform::MainExecutor::shared().assertCurrent();
  LinkReport report;
  // Files other than notes, indexed only once a link names no note.
  std::optional<OpenableFileIndex> otherFiles;
  auto resolveAmongOtherFiles = [&](const WikiLinkOccurrence& link) {
    if (!otherFiles) otherFiles = OpenableFileIndex::buildOfOtherFiles(workspace.entries());
    return resolveWikiLink(*otherFiles, workspace.rootURL(), link.target, link.note);
  };
  auto reportAmbiguity = [&](WikiLinkOccurrence link, const WikiLinkResolution<WorkspaceEntryPtr>& resolution) {
    if (!resolution.isAmbiguous()) return;
    report.ambiguous.push_back(
        {std::move(link), resolution.target->canonicalFileURL(), urlsOf(resolution.alternatives), resolution.reason});
  };
  // Missing anchors with the place of their link among all links, so that those checked
  // after the pass (in other notes) take their place among those checked in it.
  std::vector<std::pair<std::size_t, LinkReport::MissingHeading>> missing;
  auto checkIn = [&](const fennel::AST& target, const CanonicalFileURL& url, const WikiLinkOccurrence& link,
                     std::size_t order) {
    AnchorCheck check = checkAnchor(target, link.anchor);
    if (!check.found) missing.push_back({order, {link, url, check.kind}});
  };
  // Links into other notes' anchors, checked once every note has been read: each target is
  // parsed again then, once, instead of every parsed note being kept for them.
  struct PendingAnchor {
    std::size_t order;
    WikiLinkOccurrence link;
  };
  std::unordered_map<const WorkspaceEntry*, std::pair<WorkspaceEntryPtr, std::vector<PendingAnchor>>> pending;

  auto notes = workspace.entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument});
  std::vector<NoteReader::Note> paths;
  paths.reserve(notes.size());
  for (const auto& note : notes) paths.push_back({note->canonicalFileURL().path(), note->documentKind()});
  NoteReader reader(std::move(paths));
  for (const auto& note : notes) {
    const ParsedNote ast = reader.next();
    if (!ast) {
      report.skipped.push_back(note->canonicalFileURL());
      if (ast.error() != std::errc::operation_not_supported) {
        report.unreadable.push_back({note->canonicalFileURL(), ast.error()});
      }
      continue;
    }
    ++report.notes;
    auto nodes = ast->nodes();
    for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
      if (nodes[i].kind != fennel::NodeKind::wikiLink) continue;
      const std::size_t order = report.links++;
      WikiLinkOccurrence link = occurrenceOf(*ast, i, note->canonicalFileURL());
      if (link.target.empty()) {
        // "[[#Heading]]": a place in this very note.
        checkIn(*ast, link.note, link, order);
        continue;
      }
      auto resolution = workspace.resolveWikiLink(link.target, link.note);
      if (!resolution) {
        // Not a note: a file such as "diagram.svg" (whose anchors are no headings), or nothing.
        if (auto file = resolveAmongOtherFiles(link)) {
          reportAmbiguity(std::move(link), *file);
        } else {
          report.dead.push_back(std::move(link));
        }
        continue;
      }
      if (!link.anchor.empty()) {
        auto& [target, links] = pending[resolution->target.get()];
        target = resolution->target;
        links.push_back({order, link});
      }
      reportAmbiguity(std::move(link), *resolution);
    }
  }
  // A target that cannot be read is listed among the unreadable notes instead.
  for (const auto& [key, targetAndLinks] : pending) {
    const auto& [target, links] = targetAndLinks;
    const ParsedNote ast = parseNoteAt(target->canonicalFileURL().path(), target->documentKind());
    if (!ast) continue;
    for (const auto& pendingLink : links) {
      checkIn(*ast, target->canonicalFileURL(), pendingLink.link, pendingLink.order);
    }
  }
  std::stable_sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  report.missingHeadings.reserve(missing.size());
  for (auto& [order, heading] : missing) report.missingHeadings.push_back(std::move(heading));
  return report;
}

}  // namespace orvane
