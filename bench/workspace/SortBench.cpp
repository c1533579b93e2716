// Sorting a workspace tree of 100,000 entries by name, against sorting the same titles'
// collation keys alone with std::stable_sort.
//
// The tree is made in memory from the generated workspace's path list (no disk reads), so
// the figure is the sort alone. Set ORVANE_BENCH_PATHS to the list (default: the bench
// kit's 100k workspace under /tmp/notes-bench). Lists are shuffled before each iteration,
// outside the timing, so every iteration sorts from scratch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "OrvaneCore/entries/WorkspaceSort.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// Builds one tree of entries from the path list and times several ways of sorting it. The
// recursive runs start from the top list, the flat run sorts the entries of all folders as a
// single list, and the baseline sorts bare key strings, made either beforehand or within the
// timing. They share the tree through tree(), and the recursive runs reorder its folders in place,
// so no run may count on the order an earlier one left.
std::string pathsFile() {
  const char* env = std::getenv("ORVANE_BENCH_PATHS");
  return env ? env : "/tmp/notes-bench/ws100k.meta/paths.txt";
}

// top has the entries directly under /ws. all has the entries of every depth, the same objects as
// in the tree, and titles[i] is the title of all[i].
struct Tree {
  WorkspaceEntryList top;
  WorkspaceEntryList all;
  std::vector<std::string> titles;
};

Tree& tree() {
  static Tree* made = [] {
    auto* t = new Tree();
    std::ifstream in(pathsFile());
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) paths.push_back("/ws/" + line);
    }
    // A list that cannot be opened also reads as empty, so both cases stop here instead of timing
    // an empty tree.
    if (paths.empty()) {
      std::fprintf(stderr, "no paths in %s: run the bench kit's gen_workspace.py first\n", pathsFile().c_str());
      std::exit(1);
    }
    // Folders are the paths that are some other path's parent.
    std::map<std::string, bool> isFolder;
    for (const auto& p : paths) {
      // emplace leaves an existing value alone, while the loop below overwrites it, so the order
      // of the lines does not matter. For "a/b.md", "/ws/a/b.md" goes in as false and "/ws/a" as
      // true; a later line "a" leaves that true. A listed folder with nothing under it counts as a
      // file.
      isFolder.emplace(p, false);
      for (std::string parent = platform::path::parent(p); parent != "/ws" && parent != "/";
           parent = platform::path::parent(parent)) {
        isFolder[parent] = true;
      }
    }
    std::map<std::string, WorkspaceEntryPtr> byPath;
    std::map<std::string, WorkspaceEntryList> children;
    for (const auto& [path, folder] : isFolder) {
      FileMetadata m;
      m.isDirectory = folder;
      auto entry = WorkspaceEntry::make(CanonicalFileURL::fromNormalizedPath(path, folder), m);
      byPath[path] = entry;
      children[platform::path::parent(path)].push_back(entry);
      t->all.push_back(entry);
      t->titles.push_back(entry->title());
    }
    // Children are attached only once the entries exist, so that byPath can find each parent. /ws
    // has no entry of its own; its list becomes the top.
    for (auto& [parent, list] : children) {
      if (parent == "/ws") {
        t->top = list;
      } else {
        byPath[parent]->setChildren(list);
      }
    }
    return t;
  }();
  return *made;
}

// Copies the list of pointers, not the entries. setChildren therefore changes the shared tree
// below the top, while t.top keeps its own order.
void shuffleTree(const WorkspaceEntryList& list, std::mt19937& random, WorkspaceEntryList& out) {
  out = list;
  std::shuffle(out.begin(), out.end(), random);
  for (const auto& e : out) {
    if (e->children()) {
      WorkspaceEntryList shuffled;
      shuffleTree(*e->children(), random, shuffled);
      e->setChildren(std::move(shuffled));
    }
  }
}

// Gives each entry the title it already has; the cold runs rely on this to discard its stored key.
void dropSortKeys(const WorkspaceEntryList& all) {
  for (const auto& e : all) e->setTitle(e->title());
}

void BM_SortedRecursively(benchmark::State& state, bool coldKeys) {
  Tree& t = tree();
  std::mt19937 random(42);
  WorkspaceSortOrder order;
  sortedRecursively(t.top, order);  // warm the keys
  for (auto _ : state) {
    state.PauseTiming();
    WorkspaceEntryList top;
    shuffleTree(t.top, random, top);
    if (coldKeys) dropSortKeys(t.all);
    state.ResumeTiming();
    benchmark::DoNotOptimize(sortedRecursively(top, order));
  }
  state.counters["entries"] = static_cast<double>(t.all.size());
}

// With computeKeys, the timed part turns shuffled titles into keys and then sorts them; without
// it, the keys made before the loop are shuffled and only their sort is timed.
void BM_StableSortKeys(benchmark::State& state, bool computeKeys) {
  Tree& t = tree();
  std::mt19937 random(42);
  std::vector<std::string> keys;
  for (const auto& title : t.titles) keys.push_back(platform::localizedStandardSortKey(title));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> work;
    std::vector<std::string> titles = t.titles;
    if (!computeKeys) {
      work = keys;
      std::shuffle(work.begin(), work.end(), random);
    } else {
      std::shuffle(titles.begin(), titles.end(), random);
    }
    state.ResumeTiming();
    if (computeKeys) {
      work.reserve(titles.size());
      for (const auto& title : titles) work.push_back(platform::localizedStandardSortKey(title));
    }
    std::stable_sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["entries"] = static_cast<double>(t.titles.size());
}

// One list with as many items as the baseline has keys, so the two compare without the effect of
// splitting the work into folders.
void BM_SortedFlat(benchmark::State& state) {
  Tree& t = tree();
  std::mt19937 random(42);
  WorkspaceSortOrder order;
  sorted(t.all, order);
  for (auto _ : state) {
    state.PauseTiming();
    WorkspaceEntryList list = t.all;
    std::shuffle(list.begin(), list.end(), random);
    state.ResumeTiming();
    benchmark::DoNotOptimize(sorted(list, order));
  }
}

// The captured flag is coldKeys or computeKeys. Compare warm_keys with baseline_keys_only, and
// cold_keys with baseline_with_key_making.
BENCHMARK_CAPTURE(BM_SortedRecursively, warm_keys, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortKeys, baseline_keys_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedFlat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortedRecursively, cold_keys, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortKeys, baseline_with_key_making, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
