// orvane new-note | new-folder | duplicate | rename | move | copy | trash: the sidebar's file
// operations, each through an activated workspace, printing the resulting paths.

#include <filesystem>
#include <iostream>

#include "OrvaneCore/workspace/Workspace.h"
#include "tools/orvane/Arguments.h"
#include "tools/orvane/Commands.h"
#include "tools/orvane/EntryJson.h"

namespace orvane::cli {
namespace {

// An absolute path for a command-line argument, without resolving its last component (a
// link given is the link).
std::string absolutePath(const std::string& argument) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(argument, ignored);
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::string parentOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

bool isWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// What a command did: the paths it made, the failures it met.
struct Report {
  Json paths = Json::array();
  Json errors = Json::array();

  void succeeded(const std::string& path) { paths.push_back(path); }
  void failed(const std::string& path, const std::string& error) {
    errors.push_back({{"path", path}, {"error", error}});
    std::cerr << "orvane: " << path << ": " << error << '\n';
  }
  int finish(bool json) const {
    if (json) {
      Json document{{"paths", paths}};
      if (!errors.empty()) document["errors"] = errors;
      printJson(document);
    } else {
      for (const auto& path : paths) std::cout << path.get<std::string>() << '\n';
    }
    return errors.empty() ? kExitOK : kExitFailure;
  }
};

struct Opened {
  std::shared_ptr<Workspace> workspace;
  bool json = false;
};

// The workspace on --workspace, else on `fallback`. The whole file system is never taken
// for a workspace unless asked for: activation would read and watch all of it.
std::optional<Opened> open(const Arguments& arguments, const std::string& fallback) {
  if (!arguments.value("workspace") && fallback == "/") {
    throw UsageError{"an item directly below / needs --workspace DIR"};
  }
  std::string folder =
      arguments.value("workspace") ? absolutePath(*arguments.value("workspace")) : fallback;
  auto workspace = openWorkspace(folder, std::nullopt, std::nullopt);
  if (!workspace) return std::nullopt;
  return Opened{workspace, arguments.flag("json")};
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
  if (!result) return report.failed(path, result.error().describe());
  if (const auto* made = result->createdURL()) return report.succeeded(made->path());
  report.failed(path, result->describe());
}

int create(const std::vector<std::string>& args, bool folder) {
  Arguments arguments(args, {"json"}, {"workspace", "name", "extension"});
  if (arguments.positional().size() != 1) throw UsageError{"expected one folder"};
  std::string target = absolutePath(arguments.positional()[0]);
  // The folder that will hold the new item is the workspace unless another is named: opening
  // its parent would read and watch a whole tree around it for nothing.
  auto opened = open(arguments, target);
  if (!opened) return kExitFailure;
  auto url = CanonicalFileURL::fromURL(platform::URL::fileURL(target));
  if (!url) return fail("not a usable path: " + target);
  std::optional<CanonicalFileURL> in;
  if (*url != opened->workspace->rootURL()) in = *url;
  Report out;
  std::string name = arguments.value("name").value_or(folder ? "New Folder" : "Untitled");
  if (folder) {
    report(out, target, opened->workspace->createFolder(in, name));
  } else {
    report(out, target,
           opened->workspace->createFile(in, name, arguments.value("extension").value_or("md")));
  }
  return out.finish(opened->json);
}

}  // namespace

int runNewNote(const std::vector<std::string>& args) {
  return create(args, false);
}
int runNewFolder(const std::vector<std::string>& args) {
  return create(args, true);
}

namespace {

// The commands that act on each of their paths in turn, through a workspace on the folder
// of the first one (or --workspace).
template <class Act>
int actOnEachPath(const std::vector<std::string>& args, Act&& act) {
  Arguments arguments(args, {"json"}, {"workspace"});
  if (arguments.positional().empty()) throw UsageError{"expected one or more paths"};
  std::vector<std::string> paths;
  for (const auto& argument : arguments.positional()) paths.push_back(absolutePath(argument));
  auto opened = open(arguments, parentOf(paths[0]));
  if (!opened) return kExitFailure;
  Report out;
  for (const auto& path : paths) act(*opened->workspace, path, out);
  return out.finish(opened->json);
}

}  // namespace

int runDuplicate(const std::vector<std::string>& args) {
  return actOnEachPath(args, [](Workspace& workspace, const std::string& path, Report& out) {
    auto url = urlFor(path);
    if (!url) return out.failed(path, "not a usable path");
    report(out, path, workspace.duplicateFile(*url));
  });
}

int runRename(const std::vector<std::string>& args) {
  Arguments arguments(args, {"json"}, {"workspace"});
  if (arguments.positional().size() != 2) throw UsageError{"expected a path and a new name"};
  std::string path = absolutePath(arguments.positional()[0]);
  auto opened = open(arguments, parentOf(path));
  if (!opened) return kExitFailure;
  Report out;
  if (auto entry = entryFor(*opened->workspace, path)) {
    auto renamed = opened->workspace->renameFile(*entry, arguments.positional()[1]);
    renamed ? out.succeeded(renamed->path()) : out.failed(path, renamed.error().describe());
  } else {
    out.failed(path, "No such file or directory");
  }
  return out.finish(opened->json);
}

namespace {

int transfer(const std::vector<std::string>& args, bool copy) {
  Arguments arguments(args, {"json"}, {"workspace"});
  if (arguments.positional().size() < 2)
    throw UsageError{"expected one or more paths and a folder"};
  std::vector<std::string> paths;
  for (const auto& argument : arguments.positional()) paths.push_back(absolutePath(argument));
  std::string destination = paths.back();
  paths.pop_back();
  // The folder holding the first item, when the destination lies inside it; else the
  // destination itself (the items then go to its root).
  std::string fallback = parentOf(paths[0]);
  if (fallback == "/" || !isWithin(destination, fallback)) fallback = destination;
  auto opened = open(arguments, fallback);
  if (!opened) return kExitFailure;
  Workspace& workspace = *opened->workspace;

  WorkspaceEntryPtr folder;
  auto destinationURL = CanonicalFileURL::fromURL(platform::URL::fileURL(destination));
  if (!destinationURL) return fail("not a usable path: " + destination);
  if (*destinationURL != workspace.rootURL()) {
    folder = workspace.itemFor(*destinationURL);
    if (!folder || !folder->isDirectory())
      return fail(destination + ": not a folder of the workspace " + workspace.rootURL().path());
  }
  Report out;
  for (const auto& path : paths) {
    auto item = platform::URL::fileURL(path);
    auto result =
        copy ? workspace.copyFile(item, folder.get()) : workspace.moveFile(item, folder.get());
    result ? out.succeeded(result->path()) : out.failed(path, result.error().describe());
  }
  return out.finish(opened->json);
}

}  // namespace

int runMove(const std::vector<std::string>& args) {
  return transfer(args, false);
}
int runCopy(const std::vector<std::string>& args) {
  return transfer(args, true);
}

int runTrash(const std::vector<std::string>& args) {
  return actOnEachPath(args, [](Workspace& workspace, const std::string& path, Report& out) {
    auto entry = entryFor(workspace, path);
    if (!entry) return out.failed(path, "No such file or directory");
    auto trashed = workspace.trashFile(*entry);
    trashed ? out.succeeded(entry->canonicalFileURL().path())
            : out.failed(path, trashed.error().describe());
  });
}

}  // namespace orvane::cli
