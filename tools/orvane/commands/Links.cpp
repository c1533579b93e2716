// orvane resolve LINK --from NOTE and orvane find QUERY: wiki links and quick open.

#include <iostream>

#include "OrvaneCore/links/QuickOpen.h"
#include "Platform/PathOps.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/EntryJson.h"

namespace orvane::cli {
namespace {

// The workspace folder: --workspace, else the folder of `path`.
std::shared_ptr<Workspace> workspaceFor(const Arguments& arguments, const std::string& path) {
  std::string folder = arguments.value("workspace").value_or(platform::path::parent(path));
  return openWorkspace(folder, std::nullopt, std::nullopt);
}

}  // namespace

int runResolve(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"from", "workspace"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one link text"};
  auto from = arguments.value("from");
  if (!from) throw UsageError{"--from NOTE is required"};
  auto note = CanonicalFileURL::fromURL(platform::URL::fileURL(*from));
  if (!note) return fail("not a usable path: " + *from);
  auto workspace = workspaceFor(arguments, note->path());
  if (!workspace) return kExitFailure;
  const std::string& link = arguments.positional()[0];
  auto resolution = workspace->resolveWikiLink(link, *note);
  if (arguments.flag("json")) {
    Json json{{"link", link}, {"from", note->path()}};
    if (resolution) {
      json["target"] = resolution->target->canonicalFileURL().path();
      Json alternatives = Json::array();
      for (const auto& e : resolution->alternatives) alternatives.push_back(e->canonicalFileURL().path());
      json["alternatives"] = alternatives;
      json["why"] = std::string(describe(resolution->reason));
    } else {
      json["target"] = nullptr;
    }
    printJson(json);
  } else if (resolution) {
    std::cout << resolution->target->canonicalFileURL().path() << "  (" << describe(resolution->reason) << ")\n";
    for (const auto& e : resolution->alternatives) std::cout << "  also " << e->canonicalFileURL().path() << '\n';
  }
  if (!resolution) return fail("no note matches [[" + link + "]]");
  return kExitOK;
}

int runFind(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"workspace", "limit"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one query"};
  std::size_t limit = SIZE_MAX;
  if (auto value = arguments.value("limit")) {
    try {
      limit = std::stoul(*value);
    } catch (...) {
      throw UsageError{"--limit needs a number"};
    }
  }
  auto workspace = openWorkspace(arguments.value("workspace").value_or("."), std::nullopt, std::nullopt);
  if (!workspace) return kExitFailure;
  QuickOpenCandidates candidates(*workspace);
  auto results = candidates.results(arguments.positional()[0]);
  if (!results) return fail("cancelled");
  if (results->size() > limit) results->erase(results->begin() + static_cast<long>(limit), results->end());
  if (arguments.flag("json")) {
    Json list = Json::array();
    for (const auto& r : *results) {
      Json ranges = Json::array();
      for (const auto& range : r.matchedRanges) ranges.push_back({range.location, range.length});
      auto folder = r.folderPath(workspace->rootURL());
      list.push_back({{"title", r.title},
                      {"path", r.url.path()},
                      {"folder", folder ? Json(*folder) : Json(nullptr)},
                      {"kind", rawValue(r.documentKind)},
                      {"matchedRanges", ranges}});
    }
    printJson(Json{{"query", arguments.positional()[0]}, {"results", list}});
    return kExitOK;
  }
  for (const auto& r : *results) {
    // Highlight with brackets: ranges are UTF-16 units of the title.
    std::string shown;
    std::size_t unit = 0, range = 0;
    for (std::size_t i = 0; i < r.title.size();) {
      unsigned char lead = static_cast<unsigned char>(r.title[i]);
      std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      while (range < r.matchedRanges.size() && r.matchedRanges[range].end() <= unit) ++range;
      bool inside = range < r.matchedRanges.size() && unit >= r.matchedRanges[range].location;
      bool opens = inside && unit == r.matchedRanges[range].location;
      if (opens) shown += '[';
      shown += r.title.substr(i, length);
      unit += length == 4 ? 2 : 1;
      if (inside && unit == r.matchedRanges[range].end()) shown += ']';
      i += length;
    }
    auto folder = r.folderPath(workspace->rootURL());
    std::cout << shown << (folder ? "  (" + *folder + ")" : std::string()) << '\n';
  }
  return kExitOK;
}

}  // namespace orvane::cli

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/links/LinkReport.h"
#include "Platform/AtomicWrite.h"

namespace orvane::cli {

int runLinks(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {});
  if (arguments.positional().size() != 1) throw UsageError{"expected one folder"};
  auto workspace = openWorkspace(arguments.positional()[0], std::nullopt, std::nullopt);
  if (!workspace) return kExitFailure;
  LinkReport report = makeLinkReport(*workspace);
  auto occurrence = [](const WikiLinkOccurrence& link) {
    Json json{{"note", link.note.path()}, {"line", link.line}, {"link", link.target}};
    if (!link.anchor.empty()) json["anchor"] = link.anchor;
    return json;
  };
  if (arguments.flag("json")) {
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
    printJson(Json{{"notes", report.notes},
                   {"links", report.links},
                   {"dead", dead},
                   {"ambiguous", ambiguous},
                   {"missingHeadings", headings},
                   {"skipped", skipped}});
    return kExitOK;
  }
  std::cout << report.notes << " notes, " << report.links << " wiki links: " << report.dead.size() << " dead, "
            << report.ambiguous.size() << " ambiguous, " << report.missingHeadings.size()
            << " with a missing heading\n";
  for (const auto& d : report.dead) std::cout << "dead       " << d.note.path() << ':' << d.line << "  [[" << d.target << "]]\n";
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

int runHeadings(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {});
  if (arguments.positional().size() != 1) throw UsageError{"expected one note"};
  const std::string& path = arguments.positional()[0];
  auto text = platform::readWholeFile(path, 256 * 1024 * 1024);
  if (!text) return fail(path + ": " + text.error().message());
  auto ast = fennel::AST::fromMarkdown(std::move(*text));
  if (!ast) return fail(path + ": too large to read as a note");
  auto annotated = ast->annotatedText();
  Json list = Json::array();
  annotated.enumerateHeadings({0, annotated.length()}, [&](const fennel::AnnotatedText::Heading& heading, bool&) {
    auto trimmed = annotated.rangeByTrimmingTrailingNewlineOrFold(heading.range);
    std::string title = annotated.humanizedStringForRange(trimmed);
    list.push_back({{"level", heading.level},
                    {"title", title},
                    {"range", {heading.range.location, heading.range.length}}});
    if (!arguments.flag("json")) {
      std::cout << std::string(static_cast<std::size_t>(heading.level - 1) * 2, ' ') << std::string(static_cast<std::size_t>(heading.level), '#') << ' '
                << title << "  (" << heading.range.location << '+' << heading.range.length << ")\n";
    }
  });
  if (arguments.flag("json")) printJson(Json{{"note", path}, {"headings", list}});
  return kExitOK;
}

}  // namespace orvane::cli
