// Wiki-link completion against the plain tools, measured in the same run:
//
// - Note items for a one- and a two-letter query over the 100,000-item workspace (79,334
//   notes, names with their folders) against `grep -ciF` of the same text over the
//   workspace's titles (`ws100k.meta/titles.txt`), a whole grep process per iteration.
// - Heading items of the 1 MB note (read from disk, parsed, its headings listed) against
//   parsing the same text, already in memory, with Fennel.
//
// ORVANE_BENCH_WORKSPACE and ORVANE_BENCH_FIXTURES point at other data (defaults: the bench
// kit's /tmp/notes-bench/ws100k and /tmp/notes-bench/fixtures).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Fennel/AST.h"
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "bench/BenchSupport.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using bench::fixtures;
using bench::missing;
using bench::runProgram;
using bench::workspaceFolder;

struct RootIsBase : WikiLinkAutoCompleteItemsProviderDelegate {
  explicit RootIsBase(CanonicalFileURL root) : root(std::move(root)) {}
  std::optional<CanonicalFileURL> wikiLinkAutoCompleteBaseFolderURL() override { return root; }
  CanonicalFileURL root;
};

// A workspace opened as the editor opens one, with its completion provider and delegate.
struct Completion {
  explicit Completion(const std::string& folder) {
    auto plain = PlainFolder::fromFilePath(folder);
    if (!plain) missing(folder);
    std::string bookmarks = (fs::temp_directory_path() / "orvane-completion-bench-XXXXXX").string();
    if (!::mkdtemp(bookmarks.data())) std::abort();
    bookmarkFolder = bookmarks;
    Workspace::Parts parts{BookmarkRepository(*CanonicalFileURL::fromFilePath(bookmarks + "/bookmarks.plist"))};
    parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
    workspace = Workspace::makeFolder(*plain, std::nullopt, std::move(parts));
    (void)workspace->activate();
    provider = WikiLinkAutoCompleteItemsProvider::make(workspace);
    delegate = std::make_shared<RootIsBase>(workspace->rootURL());
    provider->setDelegate(delegate);
  }
  ~Completion() {
    provider.reset();
    workspace.reset();
    fs::remove_all(bookmarkFolder);
  }
  std::string bookmarkFolder;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<WikiLinkAutoCompleteItemsProvider> provider;
  std::shared_ptr<RootIsBase> delegate;
};

Completion& large() {
  static Completion* completion = new Completion(workspaceFolder());
  return *completion;
}

const char* const kQueries[] = {"p", "pl"};

void BM_NoteCompletion(benchmark::State& state) {
  auto& completion = large();
  std::string query = kQueries[state.range(0)];
  std::size_t count = 0;
  (void)completion.provider->completionItems(query, nullptr);  // the notes gathered once, as while typing
  for (auto _ : state) {
    auto items = completion.provider->completionItems(query, nullptr);
    count = items ? items->size() : 0;
    benchmark::DoNotOptimize(items);
  }
  state.SetLabel(query + ", " + std::to_string(count) + " items");
}
BENCHMARK(BM_NoteCompletion)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first keystroke after the tree changed: the notes and their names are gathered again.
void BM_NoteCompletionAfterTreeChange(benchmark::State& state) {
  auto& completion = large();
  std::string query = kQueries[state.range(0)];
  for (auto _ : state) {
    auto provider = WikiLinkAutoCompleteItemsProvider::make(completion.workspace);
    provider->setDelegate(completion.delegate);
    benchmark::DoNotOptimize(provider->completionItems(query, nullptr));
    state.PauseTiming();
    provider.reset();
    state.ResumeTiming();
  }
  state.SetLabel(query);
}
BENCHMARK(BM_NoteCompletionAfterTreeChange)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepTitlesBaseline(benchmark::State& state) {
  std::string titles = workspaceFolder() + ".meta/titles.txt";
  if (!fs::exists(titles)) missing(titles);
  std::string query = kQueries[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(runProgram({"grep", "-ciF", query, titles}));
  state.SetLabel(query);
}
BENCHMARK(BM_GrepTitlesBaseline)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A workspace holding only a copy of the 1 MB note.
struct OneNote {
  OneNote() {
    source = fixtures() + "/note-1mb.md";
    if (!fs::exists(source)) missing(source);
    std::string pattern = (fs::temp_directory_path() / "orvane-completion-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directory(root + "/ws");
    fs::copy_file(source, root + "/ws/note-1mb.md");
    completion = std::make_unique<Completion>(root + "/ws");
  }
  ~OneNote() {
    completion.reset();
    fs::remove_all(root);
  }
  std::string source;
  std::string root;
  std::unique_ptr<Completion> completion;
};

// "#" lists the first 40 headings; a heading query that matches none reads every heading.
const char* const kHeadingQueries[] = {"note-1mb#", "note-1mb#zzqx"};

void BM_HeadingCompletion(benchmark::State& state) {
  OneNote note;
  std::string typed = kHeadingQueries[state.range(0)];
  std::size_t count = 0;
  for (auto _ : state) {
    auto items = note.completion->provider->completionItems(typed, nullptr);
    count = items ? items->size() : 0;
    benchmark::DoNotOptimize(items);
  }
  state.SetLabel(typed + ", " + std::to_string(count) + " items");
}
BENCHMARK(BM_HeadingCompletion)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseBaseline(benchmark::State& state) {
  std::string path = fixtures() + "/note-1mb.md";
  std::ifstream file(path, std::ios::binary);
  if (!file) missing(path);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  for (auto _ : state) benchmark::DoNotOptimize(fennel::AST::fromMarkdown(text));
}
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
