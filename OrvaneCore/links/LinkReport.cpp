#include "OrvaneCore/links/LinkReport.h"

#include <algorithm>
#include <unordered_map>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// Notes larger than this are not read for a report: no one links from a 64 MiB note, and
// holding it would cost more than the report is worth.
constexpr std::size_t kMaxNoteBytes = 64 * 1024 * 1024;

std::size_t lineOf(const std::string& text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(std::min(offset, text.size())), '\n'));
}

}  // namespace

std::optional<std::string> readNoteText(const WorkspaceEntry& note) {
  const std::string& path = note.canonicalFileURL().path();
  if (note.documentKind() == DocumentKind::plainTextDocument) {
    auto text = platform::readWholeFile(path, kMaxNoteBytes);
    if (!text) return std::nullopt;
    return *text;
  }
  if (note.documentKind() != DocumentKind::textbundleDocument) return std::nullopt;
  // A TextBundle folder holds its text as "text.<extension>"; zipped packages are not opened.
  auto listing = platform::listDirectory(path, {.includeHidden = false, .noFollow = true});
  if (!listing) return std::nullopt;
  for (const auto& item : listing->items) {
    if (item.values.type != platform::FileType::regular) continue;
    if (platform::lowercased(platform::path::stem(item.name)) != "text") continue;
    auto text = platform::readWholeFile(platform::path::appending(path, item.name), kMaxNoteBytes);
    if (text) return *text;
  }
  return std::nullopt;
}

LinkReport makeLinkReport(Workspace& workspace) {
  platform::MainExecutor::shared().assertCurrent();
  LinkReport report;
  // Parsed notes, kept for anchor checks: a target is parsed once however often it is named.
  std::unordered_map<const WorkspaceEntry*, std::optional<fennel::AST>> parsed;
  auto parse = [&](const WorkspaceEntry& entry) -> const std::optional<fennel::AST>& {
    auto it = parsed.find(&entry);
    if (it != parsed.end()) return it->second;
    std::optional<fennel::AST> ast;
    if (auto text = readNoteText(entry)) ast = fennel::AST::fromMarkdown(std::move(*text));
    return parsed.emplace(&entry, std::move(ast)).first->second;
  };

  for (const auto& note : workspace.entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument})) {
    const auto& ast = parse(*note);
    if (!ast) {
      report.skipped.push_back(note->canonicalFileURL());
      continue;
    }
    ++report.notes;
    auto nodes = ast->nodes();
    for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
      if (nodes[i].kind != fennel::NodeKind::wikiLink) continue;
      ++report.links;
      const auto& details = ast->details(i);
      WikiLinkOccurrence link{note->canonicalFileURL(), lineOf(ast->markdown(), nodes[i].range.begin),
                              std::string(ast->source(details.destination)), std::string(ast->source(details.anchor))};
      auto resolution = workspace.resolveWikiLink(link.target, note->canonicalFileURL());
      if (!resolution) {
        report.dead.push_back(std::move(link));
        continue;
      }
      if (!link.anchor.empty()) {
        const auto& target = parse(*resolution->target);
        if (target && !target->annotatedText().headingForAnchor(link.anchor)) {
          report.missingHeadings.push_back({link, resolution->target->canonicalFileURL()});
        }
      }
      if (resolution->isAmbiguous()) {
        LinkReport::Ambiguous ambiguous{std::move(link), resolution->target->canonicalFileURL(), {}, resolution->reason};
        for (const auto& alternative : resolution->alternatives) {
          ambiguous.alternatives.push_back(alternative->canonicalFileURL());
        }
        report.ambiguous.push_back(std::move(ambiguous));
      }
    }
  }
  return report;
}

}  // namespace orvane
