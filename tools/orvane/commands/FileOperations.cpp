// orvane new-note | new-folder | duplicate | rename | move | copy | trash: the sidebar's file
// operations, each through an activated workspace, printing the resulting paths.

#include <filesystem>
#include <iostream>

#include "OrvaneCore/workspace/Workspace.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/Renames.h"

namespace orvane::cli {
namespace {

ErrorCode codeOf(const FileOperationError& error) {
  if (std::holds_alternative<FileOperationError::InvalidName>(error.value)) return ErrorCode::invalidName;
  if (std::holds_alternative<FileOperationError::FileSystem>(error.value)) return ErrorCode::fileSystem;
  if (std::holds_alternative<FileOperationError::OutsideWorkspace>(error.value)) return ErrorCode::outsideWorkspace;
  return ErrorCode::refused;
}

// What a command did: the paths it made, the failures it met (each shown as it happens).
struct Report {
  Session& session;
  Json paths = Json::array();
  Json errors = Json::array();

  void succeeded(const std::string& path) { paths.push_back(path); }
  void failed(const std::string& path, ErrorCode code, const std::string& error) {
    errors.push_back({{"path", path}, {"error", error}});
    if (!session.json) std::cerr << "orvane: " << path << ": " << error << '\n';
    session.fail(Failure{code, path + ": " + error, path}, true);
  }
  void failed(const std::string& path, const FileOperationError& error) {
    failed(path, codeOf(error), error.describe());
  }
  int finish() {
    Json document{{"paths", paths}};
    if (!errors.empty()) document["errors"] = errors;
    session.answer(std::move(document));
    if (!session.json) {
      for (const auto& path : paths) std::cout << path.get<std::string>() << '\n';
    }
    return errors.empty() ? kExitOK : kExitFailure;
  }
};

// The workspace on --workspace, else on `fallback`. The whole file system is never taken
// for a workspace unless asked for: activation would read and watch all of it.
std::expected<std::shared_ptr<Workspace>, Failure> open(const std::string& workspace, const std::string& fallback) {
  if (workspace.empty() && fallback == "/") {
    return std::unexpected(
        Failure{ErrorCode::usage, "an item directly below / needs --workspace DIR", std::nullopt, kExitUsage});
  }
  auto folder = existingFolder(workspace.empty() ? fallback : workspace);
  if (!folder) return std::unexpected(folder.error());
  return openWorkspace(*folder);
}

// The URL of the item a path names; a symbolic link names the link, not its target (the
// identity rules of the core would follow it).
std::optional<CanonicalFileURL> urlFor(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    return CanonicalFileURL::fromNormalizedPath(path);
  }
  return CanonicalFileURL::fromFilePath(path);
}

// The entry for a path: the tree's own, else (an item the tree does not show, such as a
// hidden file or a link) one made for it.
WorkspaceEntryPtr entryFor(const Workspace& workspace, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return nullptr;
  auto url = urlFor(path);
  if (!url) return nullptr;
  if (auto entry = workspace.itemFor(*url)) return entry;
  return WorkspaceEntry::make(*url);
}

void report(Report& report, const std::string& path,
            const std::expected<FileCreationResult, FileOperationError>& result) {
  if (!result) return report.failed(path, result.error());
  if (const auto* made = result->createdURL()) return report.succeeded(made->path());
  report.failed(path, ErrorCode::outsideWorkspace, result->describe());
}

struct CreateCommand {
  std::string folder;
  std::string name;
  std::string extension = "md";
  std::string workspace;
};

int create(const CreateCommand& command, bool folder, Session& session) {
  auto target = existingFolder(command.folder);
  if (!target) return session.fail(target.error());
  // The folder that will hold the new item is the workspace unless another is named: opening
  // its parent would read and watch a whole tree around it for nothing.
  auto workspace = open(command.workspace, *target);
  if (!workspace) return session.fail(workspace.error());
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(*target));
  if (!url) return session.fail(ErrorCode::notFound, "not a usable path: " + *target, *target);
  std::optional<CanonicalFileURL> in;
  if (*url != (*workspace)->rootURL()) in = *url;
  Report out{session};
  std::string name = command.name.empty() ? (folder ? "New Folder" : "Untitled") : command.name;
  if (folder) {
    report(out, *target, (*workspace)->createFolder(in, name));
  } else {
    // "md" and ".md" name the same extension.
    std::string_view extension = command.extension;
    if (extension.starts_with('.')) extension.remove_prefix(1);
    report(out, *target, (*workspace)->createFile(in, name, extension));
  }
  return out.finish();
}

struct PathsCommand {
  std::vector<std::string> paths;
  std::string workspace;
  bool updateLinks = false;
  bool dryRun = false;
};

// The commands that act on each of their paths in turn, through a workspace on the folder
// of the first one (or --workspace).
template <class Act>
int actOnEachPath(const PathsCommand& command, Session& session, Act&& act) {
  std::vector<std::string> paths;
  for (const auto& argument : command.paths) paths.push_back(absolutePath(argument));
  auto workspace = open(command.workspace, parentOf(paths[0]));
  if (!workspace) return session.fail(workspace.error());
  Report out{session};
  for (const auto& path : paths) act(**workspace, path, out);
  return out.finish();
}

int duplicate(const PathsCommand& command, Session& session) {
  return actOnEachPath(command, session, [](Workspace& workspace, const std::string& path, Report& out) {
    auto url = urlFor(path);
    if (!url) return out.failed(path, ErrorCode::notFound, "not a usable path");
    report(out, path, workspace.duplicateFile(*url));
  });
}

int trash(const PathsCommand& command, Session& session) {
  return actOnEachPath(command, session, [](Workspace& workspace, const std::string& path, Report& out) {
    auto entry = entryFor(workspace, path);
    if (!entry) return out.failed(path, ErrorCode::notFound, "No such file or directory");
    auto trashed = workspace.trashFile(*entry);
    trashed ? out.succeeded(entry->canonicalFileURL().path()) : out.failed(path, trashed.error());
  });
}

struct RenameCommand {
  std::string path;
  std::string name;
  std::string workspace;
  bool exact = false;
  bool updateLinks = false;
  bool dryRun = false;
};

int rename(const RenameCommand& command, Session& session) {
  if (command.dryRun && !command.updateLinks) return session.usage("--dry-run needs --update-links");
  if (command.updateLinks) {
    return renameUpdatingLinks(command.path, command.name, command.exact, {command.dryRun, command.workspace}, session);
  }
  auto path = existingItem(command.path);
  if (!path) return session.fail(path.error());
  auto workspace = open(command.workspace, parentOf(*path));
  if (!workspace) return session.fail(workspace.error());
  Report out{session};
  if (auto entry = entryFor(**workspace, *path)) {
    // The name is a title the user typed, which keeps the item's extension, as the sidebar
    // commits it; --exact takes it literally.
    // A title that is no name at all ("..", "a/b") is refused as typed.
    std::string name = fileoperations::trimmedName(command.name);
    if (!command.exact && !fileoperations::nameProblem(name)) name = entry->committedFilenameForEditedTitle(name);
    auto renamed = (*workspace)->renameFile(*entry, name);
    renamed ? out.succeeded(renamed->path()) : out.failed(*path, renamed.error());
  } else {
    out.failed(*path, ErrorCode::notFound, "No such file or directory");
  }
  return out.finish();
}

int transfer(const PathsCommand& command, bool copy, Session& session) {
  if (command.dryRun && !command.updateLinks) return session.usage("--dry-run needs --update-links");
  if (command.updateLinks) {
    // One plan at a time: a second item's plan would start from links the first one changed.
    if (command.paths.size() != 2) return session.usage("--update-links moves one item at a time");
    return moveUpdatingLinks(command.paths[0], command.paths[1], {command.dryRun, command.workspace}, session);
  }
  std::vector<std::string> paths;
  for (const auto& argument : command.paths) paths.push_back(absolutePath(argument));
  auto destination = existingFolder(paths.back());
  if (!destination) return session.fail(destination.error());
  paths.pop_back();
  // The folder holding the first item, when the destination lies inside it; else the
  // destination itself (the items then go to its root).
  std::string fallback = parentOf(paths[0]);
  if (fallback == "/" || !isWithin(*destination, fallback)) fallback = *destination;
  auto opened = open(command.workspace, fallback);
  if (!opened) return session.fail(opened.error());
  Workspace& workspace = **opened;

  WorkspaceEntryPtr folder;
  auto destinationURL = CanonicalFileURL::fromURL(platform::URL::fileURL(*destination));
  if (!destinationURL) return session.fail(ErrorCode::notFound, "not a usable path: " + *destination, *destination);
  if (*destinationURL != workspace.rootURL()) {
    folder = workspace.itemFor(*destinationURL);
    if (!folder || !folder->isDirectory()) {
      return session.fail(ErrorCode::outsideWorkspace,
                          *destination + ": not a folder of the workspace " + workspace.rootURL().path(), *destination);
    }
  }
  Report out{session};
  for (const auto& path : paths) {
    auto item = platform::URL::fileURL(path);
    auto result = copy ? workspace.copyFile(item, folder.get()) : workspace.moveFile(item, folder.get());
    result ? out.succeeded(result->path()) : out.failed(path, result.error());
  }
  return out.finish();
}

CLI::Option* addWorkspaceOption(CLI::App& command, std::string& workspace) {
  return command.add_option("--workspace", workspace, "Act through a workspace on this folder")->type_name("DIR");
}

}  // namespace

void addFileCommands(CommandLine& cli) {
  auto note = std::make_shared<CreateCommand>();
  CLI::App* command = cli.add(cli.root(), "new-note", "An empty note: \"Untitled.md\", \"Untitled 2.md\", …",
                              [note](Session& session) { return create(*note, false, session); });
  command->add_option("DIR", note->folder, "The folder to make it in")->required();
  command->add_option("--name", note->name, "Its name without extension (default: Untitled)")->type_name("NAME");
  command->add_option("--extension", note->extension, "Its extension, with or without the dot (default: md)")
      ->type_name("EXT");
  addWorkspaceOption(*command, note->workspace);

  auto folder = std::make_shared<CreateCommand>();
  command = cli.add(cli.root(), "new-folder", "An empty folder: \"New Folder\", \"New Folder 2\", …",
                    [folder](Session& session) { return create(*folder, true, session); });
  command->add_option("DIR", folder->folder, "The folder to make it in")->required();
  command->add_option("--name", folder->name, "Its name (default: New Folder)")->type_name("NAME");
  addWorkspaceOption(*command, folder->workspace);

  auto duplicated = std::make_shared<PathsCommand>();
  command = cli.add(cli.root(), "duplicate", "A copy beside each item: \"Name copy.md\", \"Name copy 2.md\", …",
                    [duplicated](Session& session) { return duplicate(*duplicated, session); });
  command->add_option("PATH", duplicated->paths, "The items")->required();
  addWorkspaceOption(*command, duplicated->workspace);

  auto renamed = std::make_shared<RenameCommand>();
  command = cli.add(cli.root(), "rename",
                    "A new title for the item, in its folder; a file keeps its extension unless the title ends "
                    "with it.",
                    [renamed](Session& session) { return rename(*renamed, session); });
  command->add_option("PATH", renamed->path, "The item")->required();
  command->add_option("NAME", renamed->name, "The new title")->required();
  command->add_flag("--exact", renamed->exact, "Rename to NAME exactly, adding no extension");
  command->add_flag("--update-links", renamed->updateLinks,
                    "Rewrite every link to the item so it still leads there (undo-last takes it back)");
  command->add_flag("--dry-run", renamed->dryRun, "With --update-links: print the changes, make none");
  addWorkspaceOption(*command, renamed->workspace);

  for (bool copy : {false, true}) {
    auto moved = std::make_shared<PathsCommand>();
    command = cli.add(
        cli.root(), copy ? "copy" : "move",
        copy ? "Copy the items into a folder of the workspace." : "Move the items into a folder of the workspace.",
        [moved, copy](Session& session) { return transfer(*moved, copy, session); });
    command->add_option("PATH", moved->paths, "The items, then the folder")->required()->expected(2, -1);
    cli.describePositionals(command, "PATH... DIR");
    if (!copy) {
      command->add_flag("--update-links", moved->updateLinks,
                        "Rewrite every link to the item so it still leads there (one item; undo-last takes it back)");
      command->add_flag("--dry-run", moved->dryRun, "With --update-links: print the changes, make none");
    }
    addWorkspaceOption(*command, moved->workspace);
  }

  auto trashed = std::make_shared<PathsCommand>();
  command = cli.add(cli.root(), "trash", "Move the items to the trash (the freedesktop.org trash); never deletes.",
                    [trashed](Session& session) { return trash(*trashed, session); });
  command->add_option("PATH", trashed->paths, "The items")->required();
  addWorkspaceOption(*command, trashed->workspace);
}

}  // namespace orvane::cli
