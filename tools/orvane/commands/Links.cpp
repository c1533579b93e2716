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
