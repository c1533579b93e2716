// orvane grant add|list|which: the remembered folder grants.

#include <iostream>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {
namespace {

std::pair<std::string, Json> changeOf(const BookmarkRepository::InsertionChange& change) {
  using C = BookmarkRepository::InsertionChange;
  return std::visit(
      [](const auto& c) -> std::pair<std::string, Json> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Inserted>) {
          return {"inserted", {{"change", "inserted"}, {"folder", c.bookmark.canonicalFileURL().path()}}};
        } else if constexpr (std::is_same_v<T, C::Replaced>) {
          return {"replaced", {{"change", "replaced"}, {"folder", c.bookmark.canonicalFileURL().path()}}};
        } else if constexpr (std::is_same_v<T, C::Skipped>) {
          return {"skipped", {{"change", "skipped"}, {"folder", c.bookmark.canonicalFileURL().path()},
                              {"dueToAncestor", c.dueToAncestor.canonicalFileURL().path()}}};
        } else {
          return {"removedDescendant", {{"change", "removedDescendant"}, {"folder", c.bookmark.canonicalFileURL().path()},
                                        {"replacedByAncestor", c.replacedByAncestor.canonicalFileURL().path()}}};
        }
      },
      change.value);
}

int add(const Arguments& arguments, const BookmarkRepository& repository) {
  if (arguments.positional().size() != 2) throw UsageError{"expected one folder"};
  const std::string& path = arguments.positional()[1];
  auto folder = PlainFolder::fromFilePath(path);
  if (!folder) return fail("not a folder (or a package): " + path);
  auto bookmark = Bookmark::make(*folder);
  if (!bookmark) return fail(bookmark.error().describe());
  auto changes = repository.insert({*bookmark});
  if (!changes) return fail(changes.error().describe());
  Json list = Json::array();
  for (const auto& change : *changes) {
    auto [name, json] = changeOf(change);
    list.push_back(json);
    if (!arguments.flag("json")) {
      std::cout << name << ' ' << json["folder"].get<std::string>();
      if (json.contains("dueToAncestor")) std::cout << " (inside " << json["dueToAncestor"].get<std::string>() << ')';
      if (json.contains("replacedByAncestor")) {
        std::cout << " (replaced by " << json["replacedByAncestor"].get<std::string>() << ')';
      }
      std::cout << '\n';
    }
  }
  if (arguments.flag("json")) printJson(Json{{"file", repository.fileURL().path()}, {"changes", list}});
  return kExitOK;
}

int list(const Arguments& arguments, const BookmarkRepository& repository) {
  auto stored = repository.load();
  std::vector<Bookmark> bookmarks;
  if (stored) {
    bookmarks = *stored;
  } else if (!stored.error().is<BookmarkRepository::LoadingError::FileDoesNotExist>()) {
    return fail(stored.error().describe());
  }
  Json folders = Json::array();
  for (const auto& b : bookmarks) {
    folders.push_back(b.canonicalFileURL().path());
    if (!arguments.flag("json")) std::cout << b.canonicalFileURL().path() << '\n';
  }
  if (arguments.flag("json")) printJson(Json{{"file", repository.fileURL().path()}, {"folders", folders}});
  return kExitOK;
}

int which(const Arguments& arguments, const BookmarkRepository& repository) {
  if (arguments.positional().size() != 2) throw UsageError{"expected one path"};
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(arguments.positional()[1]));
  if (!url) return fail("not a usable path: " + arguments.positional()[1]);
  auto match = repository.matchGrantingAccessTo(*url, arguments.flag("outermost"));
  if (!match) return fail(match.error().describe());
  if (!*match) {
    if (arguments.flag("json")) printJson(Json{{"path", url->path()}, {"grant", nullptr}});
    return fail("no grant covers " + url->path());
  }
  std::string folder = (*match)->bookmark().canonicalFileURL().path();
  std::string kind = (*match)->isExact() ? "exact" : "ancestor";
  if (arguments.flag("json")) {
    printJson(Json{{"path", url->path()}, {"grant", folder}, {"match", kind}});
  } else {
    std::cout << folder << " (" << kind << ")\n";
  }
  return kExitOK;
}

}  // namespace

int runGrant(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json", "outermost"}, {});
  if (arguments.positional().empty()) throw UsageError{"expected add, list or which"};
  BookmarkRepository repository = BookmarkRepository::standard();
  const std::string& verb = arguments.positional()[0];
  if (verb == "add") return add(arguments, repository);
  if (verb == "list") return list(arguments, repository);
  if (verb == "which") return which(arguments, repository);
  throw UsageError{"unknown grant command '" + verb + "'"};
}

}  // namespace orvane::cli
