// orvane resolve, find, links and headings: wiki links, quick open and a note's headings.

#include <iostream>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/links/LinkReport.h"
#include "OrvaneCore/links/QuickOpen.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {
namespace {

struct ResolveCommand {
  std::string link;
  std::string from;
  std::string workspace;
};

int runResolve(const ResolveCommand& command, Session& session) {
  auto from = existingItem(command.from);
  if (!from) return session.fail(from.error());
  auto note = CanonicalFileURL::fromURL(platform::URL::fileURL(*from));
  if (!note) return session.fail(ErrorCode::notFound, "not a usable path: " + *from, *from);
  auto folder = existingFolder(command.workspace.empty() ? platform::path::parent(note->path()) : command.workspace);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  auto resolution = (*workspace)->resolveWikiLink(command.link, *note);
  Json json{{"link", command.link}, {"from", note->path()}, {"workspace", (*workspace)->rootURL().path()}};
  if (!resolution) {
    json["target"] = nullptr;
    session.answer(std::move(json));
    return session.fail(ErrorCode::noMatch, "no note matches [[" + command.link + "]]");
  }
  json["target"] = resolution->target->canonicalFileURL().path();
  Json alternatives = Json::array();
  for (const auto& e : resolution->alternatives) alternatives.push_back(e->canonicalFileURL().path());
  json["alternatives"] = alternatives;
  json["why"] = std::string(describe(resolution->reason));
  session.answer(std::move(json));
  if (!session.json) {
    std::cout << resolution->target->canonicalFileURL().path() << "  (" << describe(resolution->reason) << ")\n";
    for (const auto& e : resolution->alternatives) std::cout << "  also " << e->canonicalFileURL().path() << '\n';
  }
  return kExitOK;
}

// The title with each matched range in brackets; ranges count UTF-16 units of the title.
std::string bracketed(const std::string& title, const std::vector<platform::Utf16Range>& ranges) {
  std::string shown;
  std::size_t unit = 0, range = 0;
  for (std::size_t i = 0; i < title.size();) {
    std::size_t next = i + 1;
    while (next < title.size() && (static_cast<unsigned char>(title[next]) & 0xC0) == 0x80) ++next;
    while (range < ranges.size() && ranges[range].end() <= unit) ++range;
    bool inside = range < ranges.size() && unit >= ranges[range].location;
    if (inside && unit == ranges[range].location) shown += '[';
    std::string_view character(title.data() + i, next - i);
    shown += character;
    unit += platform::utf16Length(character);
    if (inside && unit == ranges[range].end()) shown += ']';
    i = next;
  }
  return shown;
}

struct FindCommand {
  std::string query;
  std::string workspace = ".";
  std::size_t limit = SIZE_MAX;
};

int runFind(const FindCommand& command, Session& session) {
  auto folder = existingFolder(command.workspace);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  QuickOpenCandidates candidates(**workspace);
  auto results = candidates.results(command.query);
  if (!results) return session.fail(ErrorCode::refused, "cancelled");
  if (results->size() > command.limit)
    results->erase(results->begin() + static_cast<long>(command.limit), results->end());
  const CanonicalFileURL& root = (*workspace)->rootURL();
  Json list = Json::array();
  for (const auto& r : *results) {
    Json ranges = Json::array();
    for (const auto& range : r.matchedRanges) ranges.push_back({range.location, range.length});
    auto folderPath = r.folderPath(root);
    list.push_back({{"title", r.title},
                    {"path", r.url.path()},
                    {"folder", folderPath ? Json(*folderPath) : Json(nullptr)},
                    {"kind", rawValue(r.documentKind)},
                    {"matchedRanges", ranges}});
    if (!session.json) {
      std::cout << bracketed(r.title, r.matchedRanges) << (folderPath ? "  (" + *folderPath + ")" : std::string())
                << '\n';
    }
  }
  session.answer(Json{{"query", command.query}, {"results", list}});
  return kExitOK;
}

int runLinks(const std::string& argument, Session& session) {
  auto folder = existingFolder(argument);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  LinkReport report = makeLinkReport(**workspace);
  auto occurrence = [](const WikiLinkOccurrence& link) {
    Json json{{"note", link.note.path()}, {"line", link.line}, {"link", link.target}};
    if (!link.anchor.empty()) json["anchor"] = link.anchor;
    return json;
  };
  Json dead = Json::array(), ambiguous = Json::array(), headings = Json::array(), skipped = Json::array();
  for (const auto& d : report.dead) dead.push_back(occurrence(d));
  for (const auto& a : report.ambiguous) {
    Json item = occurrence(a.link);
    item["target"] = a.target.path();
    Json alternatives = Json::array();
    for (const auto& alt : a.alternatives) alternatives.push_back(alt.path());
    item["alternatives"] = alternatives;
    item["why"] = std::string(describe(a.reason));
    ambiguous.push_back(item);
  }
  for (const auto& m : report.missingHeadings) {
    Json item = occurrence(m.link);
    item["target"] = m.target.path();
    headings.push_back(item);
  }
  for (const auto& s : report.skipped) skipped.push_back(s.path());
  session.answer(Json{{"notes", report.notes},
                      {"links", report.links},
                      {"dead", dead},
                      {"ambiguous", ambiguous},
                      {"missingHeadings", headings},
                      {"skipped", skipped}});
  if (session.json) return kExitOK;
  std::cout << report.notes << " notes, " << report.links << " wiki links: " << report.dead.size() << " dead, "
            << report.ambiguous.size() << " ambiguous, " << report.missingHeadings.size()
            << " with a missing heading\n";
  for (const auto& d : report.dead) {
    std::cout << "dead       " << d.note.path() << ':' << d.line << "  [[" << d.target << "]]\n";
  }
  for (const auto& a : report.ambiguous) {
    std::cout << "ambiguous  " << a.link.note.path() << ':' << a.link.line << "  [[" << a.link.target << "]] -> "
              << a.target.path() << " (" << describe(a.reason) << "; also " << a.alternatives.size() << " more)\n";
  }
  for (const auto& m : report.missingHeadings) {
    std::cout << "heading    " << m.link.note.path() << ':' << m.link.line << "  [[" << m.link.target << '#'
              << m.link.anchor << "]] has no such heading in " << m.target.path() << '\n';
  }
  return kExitOK;
}

int runHeadings(const std::string& argument, Session& session) {
  auto document = openNote(argument);
  if (!document) return session.fail(document.error());
  std::string path = (*document)->fileURL()->path();
  auto ast = fennel::AST::fromMarkdown((*document)->string());
  if (!ast) return session.fail(ErrorCode::notANote, path + ": too large to read as a note", path);
  auto annotated = ast->annotatedText();
  Json list = Json::array();
  annotated.enumerateHeadings({0, annotated.length()}, [&](const fennel::AnnotatedText::Heading& heading, bool&) {
    auto trimmed = annotated.rangeByTrimmingTrailingNewlineOrFold(heading.range);
    std::string title = annotated.humanizedStringForRange(trimmed);
    list.push_back(
        {{"level", heading.level}, {"title", title}, {"range", {heading.range.location, heading.range.length}}});
    if (!session.json) {
      std::cout << std::string(static_cast<std::size_t>(heading.level - 1) * 2, ' ')
                << std::string(static_cast<std::size_t>(heading.level), '#') << ' ' << title << "  ("
                << heading.range.location << '+' << heading.range.length << ")\n";
    }
  });
  session.answer(Json{{"note", path}, {"headings", list}});
  return kExitOK;
}

}  // namespace

void addLinkCommands(CommandLine& cli) {
  auto resolve = std::make_shared<ResolveCommand>();
  CLI::App* command = cli.add(cli.root(), "resolve", "The note a wiki link means, and why (exit 1 when none).",
                              [resolve](Session& session) { return runResolve(*resolve, session); });
  command->add_option("LINK", resolve->link, "The link text")->required();
  command->add_option("--from", resolve->from, "The note that holds the link")->required()->type_name("NOTE");
  command->add_option("--workspace", resolve->workspace, "Resolve within this folder")->type_name("DIR");

  auto find = std::make_shared<FindCommand>();
  command = cli.add(cli.root(), "find", "Quick open: the best matches, matched characters in [brackets].",
                    [find](Session& session) { return runFind(*find, session); });
  command->add_option("QUERY", find->query, "What to look for")->required();
  command->add_option("--workspace", find->workspace, "Search this folder (default: the current one)")
      ->type_name("DIR");
  command->add_option("--limit", find->limit, "At most N results")->type_name("N");

  auto links = std::make_shared<std::string>();
  command = cli.add(cli.root(), "links", "Dead, ambiguous and headingless wiki links of a folder.",
                    [links](Session& session) { return runLinks(*links, session); });
  command->add_option("DIR", *links, "The folder")->required();

  auto headings = std::make_shared<std::string>();
  command = cli.add(cli.root(), "headings", "The note's headings with their level and range (in UTF-16 code units).",
                    [headings](Session& session) { return runHeadings(*headings, session); });
  command->add_option("NOTE", *headings, "A note or package")->required();
}

}  // namespace orvane::cli
