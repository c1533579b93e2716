// Opening and following a large workspace, measured in process.
//
//   orvane_workspace_bench activate DIR   build, sort and watch the whole tree once
//   orvane_workspace_bench batches DIR    the cost of handling three typical batches
//
// `activate` prints the time and the memory per entry and exits without tearing the tree
// down, so its whole-process time compares with a directory walk's. `batches` creates and
// removes a scratch folder inside DIR.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::size_t countEntries(const WorkspaceEntryList& list) {
  std::size_t n = list.size();
  for (const auto& e : list) {
    if (e->children()) n += countEntries(*e->children());
  }
  return n;
}

std::shared_ptr<Workspace> makeWorkspace(const std::string& dir) {
  Workspace::Parts parts{BookmarkRepository(*CanonicalFileURL::fromFilePath("/tmp/orvane-bench-bookmarks.plist"))};
  parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  return Workspace::makeFolder(*PlainFolder::fromFilePath(dir), std::nullopt, std::move(parts));
}

int activate(const std::string& dir) {
  platform::localizedStandardSortKey("warm up the collator");  // process start-up, not activation
  long before = residentKilobytes();
  auto start = Clock::now();
  auto workspace = makeWorkspace(dir);
  (void)workspace->activate();
  double elapsed = millisecondsSince(start);
  long after = residentKilobytes();
  std::size_t entries = countEntries(workspace->entries());
  std::printf("activate: %zu entries in %.1f ms; %.0f bytes of memory per entry\n", entries, elapsed,
              entries ? (after - before) * 1024.0 / static_cast<double>(entries) : 0.0);
  std::fflush(stdout);
  ::_exit(0);  // the tree is not torn down: a walk's process time is the comparison
}

double timeBatch(Workspace& workspace, const std::vector<std::string>& paths) {
  std::vector<CanonicalFileURL> urls;
  for (const auto& p : paths) urls.push_back(*CanonicalFileURL::fromFilePath(p));
  auto start = Clock::now();
  workspace.handleChangedURLs(urls);
  return millisecondsSince(start) * 1000.0;
}

int batches(const std::string& dir) {
  fs::path scratch = fs::path(dir) / "bench-scratch";
  fs::remove_all(scratch);
  fs::create_directories(scratch / "Hundred");
  for (int i = 0; i < 100; ++i) std::ofstream(scratch / "Hundred" / ("note " + std::to_string(i) + ".md")) << "x";
  std::ofstream(scratch / "existing.md") << "x";
  auto workspace = makeWorkspace(dir);
  (void)workspace->activate();
  std::size_t entries = countEntries(workspace->entries());

  std::ofstream(scratch / "existing.md", std::ios::app) << "edited";
  double modified = timeBatch(*workspace, {scratch / "existing.md"});
  std::ofstream(scratch / "added.md") << "new";
  double added = timeBatch(*workspace, {scratch / "added.md"});
  fs::rename(scratch / "Hundred", scratch / "Renamed Hundred");
  double renamed = timeBatch(*workspace, {scratch / "Hundred", scratch / "Renamed Hundred"});
  std::printf("batches over %zu entries: modified %.0f us, added %.0f us, folder of 100 renamed %.0f us\n", entries,
              modified, added, renamed);
  workspace.reset();
  fs::remove_all(scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s activate|batches DIR\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "activate") return activate(argv[2]);
  if (mode == "batches") return batches(argv[2]);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
