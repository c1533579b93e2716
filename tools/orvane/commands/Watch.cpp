// orvane watch DIR: the tree once, then every change as it happens, until interrupted.

#include <csignal>
#include <iostream>

#include "Platform/MainExecutor.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/TreeOptions.h"

namespace orvane::cli {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void onInterrupt(int) {
  gInterrupted = 1;
}

std::string describeChange(const WorkspaceEntryDidChange& change) {
  std::string text;
  for (const auto& c : change.changes) {
    std::string parent = c.parent ? c.parent->canonicalFileURL().path() : "(root)";
    for (const auto& e : c.added) text += "added   " + e->canonicalFileURL().path() + "\n";
    for (const auto& e : c.removed) text += "removed " + e->canonicalFileURL().path() + "  (from " + parent + ")\n";
  }
  for (const auto& scope : change.reorderScopes) {
    text += "reordered " + (scope.isWorkspaceRoot() ? std::string("(root)") : scope.folder->canonicalFileURL().path()) +
            "\n";
  }
  for (const auto& e : change.updated) text += "updated " + e->canonicalFileURL().path() + "\n";
  return text;
}

}  // namespace

int runWatch(const std::string& argument, const TreeOptions& options, Session& session) {
  auto folder = existingFolder(argument);
  if (!folder) return session.fail(folder.error());
  auto opened = openWorkspace(*folder, options.overrides());
  if (!opened) return session.fail(opened.error());
  auto& workspace = *opened;
  bool json = session.json;
  session.streamed();

  if (json) {
    Json first = workspaceJson(*workspace);
    first["event"] = "tree";
    printJson(first, false);
  } else {
    std::cout << "watching " << workspace->rootURL().path() << " (" << workspace->entries().size()
              << " top-level entries); interrupt to stop\n";
    auto degradation = workspace->watchDegradation();
    if (degradation.isDegraded()) {
      std::cout << degradation.unwatchedFolders.size() << " folders are not watched: " << degradation.error.message()
                << '\n';
    }
    std::cout.flush();
  }
  auto observation = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
      workspace.get(), [&](const WorkspaceEntryDidChange& change) {
        if (json) {
          Json line = changeJson(change);
          line["event"] = "change";
          printJson(line, false);
        } else {
          std::cout << describeChange(change);
          std::cout.flush();
        }
      });
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  auto& main = platform::MainExecutor::shared();
  while (!gInterrupted) main.runUntil([] { return gInterrupted != 0; }, std::chrono::milliseconds(200));
  return kExitOK;
}

}  // namespace orvane::cli
