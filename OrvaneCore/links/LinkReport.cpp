#include "OrvaneCore/links/LinkReport.h"

#include <optional>
#include <unordered_map>

#include "Fennel/AST.h"
#include "OrvaneCore/links/NoteLinks.h"
#include "OrvaneCore/workspace/Workspace.h"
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

LinkReport makeLinkReport(Workspace& workspace) {
  platform::MainExecutor::shared().assertCurrent();
  LinkReport report;
  // Parsed notes, kept for anchor checks: a target is parsed once however often it is named.
  std::unordered_map<const WorkspaceEntry*, std::expected<fennel::AST, std::error_code>> parsed;
  auto parse = [&](const WorkspaceEntry& entry) -> const std::expected<fennel::AST, std::error_code>& {
    auto it = parsed.find(&entry);
    if (it != parsed.end()) return it->second;
    std::expected<fennel::AST, std::error_code> ast = std::unexpected(std::error_code());
    if (auto text = readNote(entry)) {
      auto tree = fennel::AST::fromMarkdown(std::move(*text));
      ast = tree ? std::expected<fennel::AST, std::error_code>(std::move(*tree))
                 : std::unexpected(std::make_error_code(std::errc::file_too_large));
    } else {
      ast = std::unexpected(text.error());
    }
    return parsed.emplace(&entry, std::move(ast)).first->second;
  };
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
  auto checkIn = [&](const fennel::AST& target, const CanonicalFileURL& url, const WikiLinkOccurrence& link) {
    AnchorCheck check = checkAnchor(target, link.anchor);
    if (!check.found) report.missingHeadings.push_back({link, url, check.kind});
  };

  for (const auto& note :
       workspace.entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument})) {
    const auto& ast = parse(*note);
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
      ++report.links;
      WikiLinkOccurrence link = occurrenceOf(*ast, i, note->canonicalFileURL());
      if (link.target.empty()) {
        // "[[#Heading]]": a place in this very note.
        checkIn(*ast, link.note, link);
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
        // A target that cannot be read is listed among the unreadable notes instead.
        const auto& target = parse(*resolution->target);
        if (target) checkIn(*target, resolution->target->canonicalFileURL(), link);
      }
      reportAmbiguity(std::move(link), *resolution);
    }
  }
  return report;
}

}  // namespace orvane
