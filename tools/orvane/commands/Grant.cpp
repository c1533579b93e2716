// orvane grant add|remove|clear|list|which and orvane default-folder: the remembered folder grants and the
// default notes folder.

#include <iostream>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/settings/Settings.h"
#include "OrvaneCore/workspace/DefaultWorkspace.h"
#include "Platform/Xdg.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {
namespace {

// Keeps the remembered folder grants and the default notes folder, through
// BookmarkRepository::standard() and DefaultWorkspace. The grant handlers that take a path check
// it before they open the repository, then give the result to the session and, unless JSON was
// asked for, print it as text. The commands that change the default folder finish in
// showDefaultFolder, which resolves the folder again, so they print the outcome and not the
// request. changeOf supplies both the word and the JSON object for one change made by an
// insertion.
std::pair<std::string, Json> changeOf(const BookmarkRepository::InsertionChange& change) {
  using C = BookmarkRepository::InsertionChange;
  // The lambda spells out its return type because the braced lists below give the compiler nothing
  // to deduce one from.
  return std::visit(
      [](const auto& c) -> std::pair<std::string, Json> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Inserted>) {
          return {"inserted", {{"change", "inserted"}, {"folder", c.bookmark.canonicalFileURL().path()}}};
        } else if constexpr (std::is_same_v<T, C::Replaced>) {
          return {"replaced", {{"change", "replaced"}, {"folder", c.bookmark.canonicalFileURL().path()}}};
        } else if constexpr (std::is_same_v<T, C::Skipped>) {
          return {"skipped",
                  {{"change", "skipped"},
                   {"folder", c.bookmark.canonicalFileURL().path()},
                   {"dueToAncestor", c.dueToAncestor.canonicalFileURL().path()}}};
        } else {
          // Takes whatever alternative is left. A new kind of change would land here too, and
          // would compile only if it had a replacedByAncestor.
          return {"removedDescendant",
                  {{"change", "removedDescendant"},
                   {"folder", c.bookmark.canonicalFileURL().path()},
                   {"replacedByAncestor", c.replacedByAncestor.canonicalFileURL().path()}}};
        }
      },
      change.value);
}

// Shared by several commands, each of which reads just the fields it has options for: outermost
// serves which, force serves add and the choice of a default folder.
struct GrantCommand {
  std::string path;
  bool outermost = false;
  bool force = false;
};

int add(const GrantCommand& command, Session& session) {
  auto path = existingFolder(command.path);
  if (!path) return session.fail(path.error());
  // A value here is the failure to report, so a filled optional stops the command. It runs before
  // the repository is opened, and nothing has been stored by then.
  if (auto refused = refuseTooWide(*path, command.force)) return session.fail(*refused);
  auto folder = PlainFolder::fromFilePath(*path);
  // An existing folder can still be turned down at this point, since a package is a directory on
  // disk but not a plain folder.
  if (!folder) return session.fail(ErrorCode::notAFolder, "not a folder (or a package): " + *path, *path);
  auto bookmark = Bookmark::make(*folder);
  if (!bookmark) return session.fail(ErrorCode::fileSystem, bookmark.error().describe(), *path);
  BookmarkRepository repository = BookmarkRepository::standard();
  // One folder can give several changes. Granting /a while /a/b is held also drops the inner
  // grant, printed as "removedDescendant /a/b (replaced by /a)".
  auto changes = repository.insert({*bookmark});
  if (!changes) return session.fail(ErrorCode::fileSystem, changes.error().describe(), repository.fileURL().path());
  Json list = Json::array();
  for (const auto& change : *changes) {
    auto [name, json] = changeOf(change);
    list.push_back(json);
    if (session.json) continue;
    std::cout << name << ' ' << json["folder"].get<std::string>();
    if (json.contains("dueToAncestor")) std::cout << " (inside " << json["dueToAncestor"].get<std::string>() << ')';
    if (json.contains("replacedByAncestor")) {
      std::cout << " (replaced by " << json["replacedByAncestor"].get<std::string>() << ')';
    }
    std::cout << '\n';
  }
  // A skipped folder counts as success, because a grant of an ancestor already covers it.
  session.answer(Json{{"file", repository.fileURL().path()}, {"changes", list}});
  return kExitOK;
}

// Removes the grant of exactly `path` (none: every grant).
int remove(const std::optional<std::string>& argument, Session& session) {
  // Left empty, this asks the repository to remove every grant, which is how clear gets its
  // effect.
  std::optional<CanonicalFileURL> folder;
  if (argument) {
    std::string path = absolutePath(*argument);
    folder = CanonicalFileURL::fromFilePath(path);
    // Has to return here: an unusable path passed on as an empty optional would remove all grants
    // instead of one.
    if (!folder) return session.fail(ErrorCode::notFound, "not a usable path: " + path, path);
  }
  BookmarkRepository repository = BookmarkRepository::standard();
  auto removed = repository.remove(folder);
  if (!removed) return session.fail(ErrorCode::fileSystem, removed.error().describe(), repository.fileURL().path());
  Json folders = Json::array();
  for (const auto& bookmark : *removed) {
    folders.push_back(bookmark.canonicalFileURL().path());
    if (!session.json) std::cout << "removed " << bookmark.canonicalFileURL().path() << '\n';
  }
  session.answer(Json{{"file", repository.fileURL().path()}, {"removed", folders}});
  // Only a named folder can fail to match. Clearing when there is nothing to remove ends in
  // kExitOK with an empty "removed" array.
  if (folder && removed->empty()) {
    return session.fail(ErrorCode::noMatch, "no grant of " + folder->path() + " (grant list shows them)",
                        folder->path());
  }
  return kExitOK;
}

int list(Session& session) {
  BookmarkRepository repository = BookmarkRepository::standard();
  auto stored = repository.load();
  std::vector<Bookmark> bookmarks;
  if (stored) {
    // A repository file that does not exist yet means no grants, so the list is empty and the
    // command succeeds. Other loading errors are reported, so that a file that cannot be read does
    // not pass for an empty list.
    bookmarks = *stored;
  } else if (!stored.error().is<BookmarkRepository::LoadingError::FileDoesNotExist>()) {
    return session.fail(ErrorCode::fileSystem, stored.error().describe(), repository.fileURL().path());
  }
  Json folders = Json::array();
  for (const auto& b : bookmarks) {
    folders.push_back(b.canonicalFileURL().path());
    if (!session.json) std::cout << b.canonicalFileURL().path() << '\n';
  }
  session.answer(Json{{"file", repository.fileURL().path()}, {"folders", folders}});
  return kExitOK;
}

int which(const GrantCommand& command, Session& session) {
  std::string path = absolutePath(command.path);
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(path));
  if (!url) return session.fail(ErrorCode::notFound, "not a usable path: " + path, path);
  BookmarkRepository repository = BookmarkRepository::standard();
  // The result has two levels: the outer one fails when the repository cannot answer, the inner
  // one is empty when no grant covers the path. With grants of /a and /a/b, the path /a/b/c
  // matches /a/b, or /a with --outermost.
  auto match = repository.matchGrantingAccessTo(*url, command.outermost);
  if (!match) return session.fail(ErrorCode::fileSystem, match.error().describe(), repository.fileURL().path());
  // Given before the check for a match, so that a path without a grant still has an answer, with a
  // null grant.
  session.answer(Json{{"path", url->path()}, {"grant", nullptr}});
  if (!*match) return session.fail(ErrorCode::noMatch, "no grant covers " + url->path(), url->path());
  std::string folder = (*match)->bookmark().canonicalFileURL().path();
  std::string kind = (*match)->isExact() ? "exact" : "ancestor";
  session.answer(Json{{"path", url->path()}, {"grant", folder}, {"match", kind}});
  if (!session.json) std::cout << folder << " (" << kind << ")\n";
  return kExitOK;
}

// Only NotAFolder adds advice on what to do next; the other reasons need no more than a
// describe().
std::string describeUnavailable(const DefaultWorkspace::ChoiceFailure& error) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DefaultWorkspace::NotAFolder>) {
          return e.describe() + " " + DefaultWorkspace::NotAFolder::recoverySuggestion();
        } else {
          return e.describe();
        }
      },
      error);
}

int showDefaultFolder(Session& session) {
  BookmarkRepository repository = BookmarkRepository::standard();
  auto chosenFolder = Settings::defaultWorkspaceFolder();
  auto resolution = DefaultWorkspace::resolve(chosenFolder, repository);
  // An unavailable chosen folder does not end up here: it resolves to the built-in folder with a
  // reason. This is the case where even the built-in one cannot be made.
  if (!resolution) {
    return session.fail(ErrorCode::fileSystem, "the built-in folder cannot be made: " + resolution.error().message());
  }
  Json json{{"folder", resolution->folder().canonicalFileURL().path()}};
  std::string text;
  if (std::holds_alternative<DefaultWorkspace::Resolution::Chosen>(resolution->value)) {
    json["case"] = "chosen";
    text = "chosen folder";
  } else if (std::holds_alternative<DefaultWorkspace::Resolution::BuiltIn>(resolution->value)) {
    json["case"] = "builtIn";
    text = "built-in folder";
  } else {
    // The two cases above are ruled out, so one alternative is left; std::get would throw if the
    // variant held another.
    const auto& fallback = std::get<DefaultWorkspace::Resolution::BuiltInAfterChosenUnavailable>(resolution->value);
    json["case"] = "builtInAfterChosenUnavailable";
    json["chosenFolder"] = fallback.chosenFolder.path();
    json["reason"] = fallback.reason.describe();
    text = "built-in folder, because " + fallback.chosenFolder.path() + " is unavailable (" +
           fallback.reason.describe() + ")";
  }
  if (auto title = DefaultWorkspace::builtInFolderTitle(*resolution)) json["builtInTitle"] = *title;
  // Has to come before the answer, which moves json away.
  if (!session.json) std::cout << json["folder"].get<std::string>() << "  (" << text << ")\n";
  session.answer(std::move(json));
  return kExitOK;
}

int chooseDefaultFolder(const std::string& argument, bool force, Session& session) {
  // Asks only that the item exists. A file gets through to choose, whose refusal then carries the
  // advice from describeUnavailable.
  auto path = existingItem(argument);
  if (!path) return session.fail(path.error());
  if (auto refused = refuseTooWide(*path, force)) return session.fail(*refused);
  BookmarkRepository repository = BookmarkRepository::standard();
  auto chosen = DefaultWorkspace::choose(platform::URL::fileURL(*path), repository);
  if (!chosen) return session.fail(ErrorCode::notAFolder, describeUnavailable(chosen.error()), *path);
  return showDefaultFolder(session);
}

}  // namespace

void addGrantCommands(CommandLine& cli) {
  CLI::App* grant = cli.add(cli.root(), "grant", "The folders the user granted access to.");
  // The callbacks hold this by shared pointer, since the options write into it and the handlers
  // read it after this function has returned.
  auto command = std::make_shared<GrantCommand>();
  CLI::App* addCommand = cli.add(*grant, "add", "Remember a grant of the folder (and of everything inside it).",
                                 [command](Session& session) { return add(*command, session); });
  addCommand->add_option("FOLDER", command->path, "The folder")->required();
  addCommand->add_flag("--force", command->force, "Grant / or the home folder itself");
  cli.add(*grant, "remove", "Forget the grant of exactly this folder (exit 1 when there is none).",
          [command](Session& session) { return remove(command->path, session); })
      ->add_option("FOLDER", command->path, "The granted folder")
      ->required();
  cli.add(*grant, "clear", "Forget every grant.", [](Session& session) { return remove(std::nullopt, session); });
  cli.add(*grant, "list", "The granted folders.", [](Session& session) { return list(session); });
  CLI::App* whichCommand = cli.add(*grant, "which", "The grant that covers a path (exit 1 when none does).",
                                   [command](Session& session) { return which(*command, session); });
  whichCommand->add_option("PATH", command->path, "Any path")->required();
  whichCommand->add_flag("--outermost", command->outermost, "The outermost covering grant, not the closest");

  CLI::App* defaultFolder = cli.add(cli.root(), "default-folder",
                                    "The default notes folder as the application opens it at launch, and why it "
                                    "fell back if it did.",
                                    [](Session& session) { return showDefaultFolder(session); });
  // With a minimum of zero, default-folder alone is valid and shows the folder; at most one
  // subcommand may follow it.
  defaultFolder->require_subcommand(0, 1);
  // A separate object from the one the grant commands share, so a folder or --force given there
  // does not reach this choice.
  auto chosen = std::make_shared<GrantCommand>();
  CLI::App* choose =
      cli.add(*defaultFolder, "choose", "Choose the folder (and remember a grant of it).",
              [chosen](Session& session) { return chooseDefaultFolder(chosen->path, chosen->force, session); });
  choose->add_option("DIR", chosen->path, "The folder")->required();
  choose->add_flag("--force", chosen->force, "Choose / or the home folder itself");
  cli.add(*defaultFolder, "use-built-in", "Use the built-in folder.", [](Session& session) {
    DefaultWorkspace::useBuiltInFolder();
    return showDefaultFolder(session);
  });
  cli.add(*defaultFolder, "use-last-chosen", "Use the folder chosen last.", [](Session& session) {
    DefaultWorkspace::useLastChosenFolder();
    return showDefaultFolder(session);
  });
}

}  // namespace orvane::cli
