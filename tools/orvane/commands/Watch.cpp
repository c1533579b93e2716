// orvane watch DIR: the tree once, then every change as it happens, until interrupted or
// until the folder itself goes away.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <set>
#include <thread>

#include "OrvaneCore/workspace/WorkspacePresentation.h"
#include "Platform/MainExecutor.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Paths.h"
#include "tools/orvane/commands/TreeOptions.h"

namespace orvane::cli {
namespace {

// The write end of the interrupt pipe; the handler only writes a byte to it.
volatile std::sig_atomic_t gInterruptPipe = -1;
std::atomic<bool> gInterrupted = false;

extern "C" void onInterrupt(int) {
  int saved = errno;
  if (gInterruptPipe >= 0) {
    [[maybe_unused]] auto written = ::write(gInterruptPipe, "x", 1);
  }
  errno = saved;
}

// Wakes the main loop as soon as SIGINT or SIGTERM arrives: the executor's loop sleeps on a
// condition a signal handler cannot touch, so a thread turns the pipe's byte into a posted task.
class InterruptWaker {
 public:
  InterruptWaker() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
    gInterruptPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    reader_ = std::thread([this] {
      char byte;
      while (::read(pipe_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      if (stopping_) return;
      gInterrupted = true;
      platform::MainExecutor::shared().post([] {});
    });
  }
  ~InterruptWaker() {
    if (!reader_.joinable()) return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    gInterruptPipe = -1;
    stopping_ = true;
    [[maybe_unused]] auto written = ::write(pipe_[1], "x", 1);
    reader_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  InterruptWaker(const InterruptWaker&) = delete;
  InterruptWaker& operator=(const InterruptWaker&) = delete;

 private:
  int pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_ = false;
  std::thread reader_;
};

std::string pathOf(const WorkspaceEntry& entry) {
  return entry.canonicalFileURL().path();
}

// An entry and, for a folder, every item below it, one line each.
void describeSubtree(const WorkspaceEntry& entry, const char* verb, std::string& text) {
  text += std::string(verb) + pathOf(entry) + (entry.isDirectory() ? "/" : "") + "\n";
  if (!entry.children()) return;
  for (const auto& child : *entry.children()) describeSubtree(*child, verb, text);
}

// One line per change, for people: a move shows as one line, not as its removal and addition.
std::string describeChange(const WorkspaceEntryDidChange& change) {
  std::string text;
  std::set<std::string> movedFrom, movedTo;
  for (const auto& r : change.relocations) {
    text += std::string(r.betweenFolders ? "moved   " : "renamed ") + r.from.path() + " -> " + r.to.path() + "\n";
    if (r.betweenFolders) {
      movedFrom.insert(r.from.path());
      movedTo.insert(r.to.path());
    }
  }
  for (const auto& c : change.changes) {
    for (const auto& e : c.removed) {
      if (!movedFrom.contains(pathOf(*e)) && !change.rootRemoved) describeSubtree(*e, "removed ", text);
    }
    for (const auto& e : c.added) {
      if (!movedTo.contains(pathOf(*e))) describeSubtree(*e, "added   ", text);
    }
  }
  for (const auto& scope : change.reorderScopes) {
    text += "reordered " + (scope.isWorkspaceRoot() ? std::string("(root)") : pathOf(*scope.folder)) + "\n";
  }
  for (const auto& e : change.updated) {
    // A renamed item keeps its entry and subtree, which are listed as updated too.
    std::string path = pathOf(*e);
    bool renamed = std::any_of(change.relocations.begin(), change.relocations.end(), [&](const auto& r) {
      return !r.betweenFolders && (path == r.to.path() || path.starts_with(r.to.path() + "/"));
    });
    if (!renamed) text += "updated " + path + "\n";
  }
  return text;
}

Failure rootRemovedFailure(const std::string& root) {
  return Failure{ErrorCode::notFound, "the watched folder was deleted or moved away: " + root, root};
}

}  // namespace

int runWatch(const std::string& argument, const TreeOptions& options, Session& session) {
  // Every line of the stream, a failure's too, is one compact JSON document.
  session.streamed();
  InterruptWaker waker;
  auto folder = existingFolder(argument);
  if (!folder) return session.fail(folder.error());
  auto opened = openWorkspace(*folder, options.overrides());
  if (!opened) return session.fail(opened.error());
  auto& workspace = *opened;
  std::string root = workspace->rootURL().path();
  bool json = session.json;
  Titles titles{WorkspacePresentationSettings::shared().current().showsFileExtensions};

  if (json) {
    Json first{{"event", "tree"}};
    first.update(workspaceJson(*workspace, titles));
    printJson(first, false);
  } else {
    std::cout << root << '\n';
    printTree(workspace->entries(), titles);
    auto degradation = workspace->watchDegradation();
    if (degradation.isDegraded()) {
      std::cout << degradation.unwatchedFolders.size() << " folders are not watched: " << degradation.error.message()
                << '\n';
    }
    std::cout << "watching; interrupt to stop\n";
    std::cout.flush();
  }

  if (workspace->isRootRemoved()) return session.fail(rootRemovedFailure(root));
  bool rootRemoved = false;
  auto observation = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
      workspace.get(), [&](const WorkspaceEntryDidChange& change) {
        if (json) {
          Json line{{"event", "change"}};
          line.update(changeJson(change, titles));
          if (change.rootRemoved) line.update(errorDocument(rootRemovedFailure(root)));
          printJson(line, false);
        } else {
          std::cout << describeChange(change);
          if (change.rootRemoved) std::cout << "root removed " << root << '\n';
          std::cout.flush();
        }
        if (change.rootRemoved) rootRemoved = true;
      });
  auto& main = platform::MainExecutor::shared();
  auto done = [&] { return gInterrupted || rootRemoved; };
  while (!done()) main.runUntil(done, std::chrono::hours(1));
  // An interrupt is how a watch is meant to end; losing the folder is not. The stream's
  // last line said so already.
  if (rootRemoved && !gInterrupted) return session.fail(rootRemovedFailure(root), json);
  return kExitOK;
}

}  // namespace orvane::cli
