// The sidebar's filter and the workspace's copies, each against the plain tool a user
// would reach for, measured in the same run:
//
// - `SidebarTree` with a filter text over the whole 100,000-item workspace (real entries
//   read from disk, and their titles taken as the workspace keeps them, once, before timing)
//   against `grep -ciF WORD` over the same workspace's
//   titles (`ws100k.meta/titles.txt`), a whole grep process per iteration.
// - Duplicating, and copying into the workspace, the 50 MiB package `big-assets.textbundle`
//   against `cp -r` of the same folder. Each copy is removed outside the timing.
//
// ORVANE_BENCH_WORKSPACE and ORVANE_BENCH_FIXTURES point at other data (defaults: the bench
// kit's /tmp/notes-bench/ws100k and /tmp/notes-bench/fixtures).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/SidebarTree.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "Platform/MainExecutor.h"
#include "bench/BenchSupport.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using bench::fixtures;
using bench::missing;
using bench::runProgram;
using bench::workspaceFolder;

const WorkspaceEntryList& tree() {
  static const WorkspaceEntryList* entries = [] {
    auto folder = PlainFolder::fromFilePath(workspaceFolder());
    if (!folder) missing(workspaceFolder());
    return new WorkspaceEntryList(sortedRecursively(buildChildren(*folder, true, {}), {}));
  }();
  return *entries;
}

// The words: common, rare, accented (the titles hold both Unicode forms of accents).
const char* const kWords[] = {"notes", "globex", "r\u00E9sum\u00E9"};

// The titles as the workspace keeps them between two changes of the tree.
const SidebarTitles& titles() {
  static const SidebarTitles* taken = new SidebarTitles(tree());
  return *taken;
}

void BM_SidebarTreeFilter(benchmark::State& state) {
  const auto& taken = titles();
  std::string word = kWords[state.range(0)];
  std::size_t shown = 0;
  for (auto _ : state) {
    SidebarTree sidebar(taken, word);
    shown = sidebar.folders().size();
    benchmark::DoNotOptimize(sidebar);
  }
  state.SetLabel(word + ", " + std::to_string(shown) + " folders shown");
}
BENCHMARK(BM_SidebarTreeFilter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the first filter after a change of the tree pays on top: taking the titles again.
void BM_SidebarTitlesTaken(benchmark::State& state) {
  const auto& entries = tree();
  for (auto _ : state) {
    SidebarTitles taken(entries);
    benchmark::DoNotOptimize(taken);
  }
}
BENCHMARK(BM_SidebarTitlesTaken)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepBaseline(benchmark::State& state) {
  std::string titles = workspaceFolder() + ".meta/titles.txt";
  if (!fs::exists(titles)) missing(titles);
  std::string word = kWords[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(runProgram({"grep", "-ciF", word, titles}));
  }
  state.SetLabel(word);
}
BENCHMARK(BM_GrepBaseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A workspace (holding a copy of the 50 MiB package when asked), activated as the
// application would.
struct CopyBench {
  explicit CopyBench(bool holdsPackage) {
    source = fixtures() + "/big-assets.textbundle";
    if (!fs::exists(source)) missing(source);
    std::string pattern = (fs::temp_directory_path() / "orvane-copy-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directory(root + "/ws");
    if (holdsPackage)
      fs::copy(source, root + "/ws/big-assets.textbundle", fs::copy_options::recursive);
    Workspace::Parts parts{
        BookmarkRepository(*CanonicalFileURL::fromFilePath(root + "/bookmarks.plist"))};
    parts.entrySettings =
        EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
    workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(root + "/ws"), std::nullopt,
                                      std::move(parts));
    (void)workspace->activate();
  }
  ~CopyBench() {
    workspace.reset();
    fs::remove_all(root);
  }
  // Removes what an iteration made and lets the workspace catch up, outside the timing.
  void reset(benchmark::State& state, const std::string& made) {
    state.PauseTiming();
    fs::remove_all(made);
    platform::MainExecutor::shared().runFor(std::chrono::milliseconds(400));
    state.ResumeTiming();
  }

  std::string source;
  std::string root;
  std::shared_ptr<Workspace> workspace;
};

void BM_DuplicatePackage(benchmark::State& state) {
  CopyBench bench(true);
  auto item = *CanonicalFileURL::fromFilePath(bench.root + "/ws/big-assets.textbundle");
  for (auto _ : state) {
    auto made = bench.workspace->duplicateFile(item);
    if (!made || !made->createdURL()) {
      state.SkipWithError("duplicate failed");
      break;
    }
    bench.reset(state, made->createdURL()->path());
  }
}
BENCHMARK(BM_DuplicatePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_CopyPackageIn(benchmark::State& state) {
  CopyBench bench(false);
  auto item = platform::URL::fileURL(bench.source);
  for (auto _ : state) {
    auto made = bench.workspace->copyFile(item, nullptr);
    if (!made) {
      state.SkipWithError("copy failed");
      break;
    }
    bench.reset(state, made->path());
  }
}
BENCHMARK(BM_CopyPackageIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_CpBaseline(benchmark::State& state) {
  CopyBench bench(false);
  std::string destination = bench.root + "/ws/cp-copy.textbundle";
  for (auto _ : state) {
    benchmark::DoNotOptimize(runProgram({"cp", "-r", bench.source, destination}));
    bench.reset(state, destination);
  }
}
BENCHMARK(BM_CpBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
