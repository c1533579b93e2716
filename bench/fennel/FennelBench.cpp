// Benchmarks of the Markdown layer. Data comes from the shared benchmark kit
// (/work/shared/bench: gen_workspace.py, gen_fixtures.py), never from the repository:
//   FENNEL_TITLES    titles file, one title per line (default /tmp/notes-bench/ws100k.meta/titles.txt)
//   FENNEL_FIXTURES  folder holding note-1mb.md and note-10mb.md (default /tmp/notes-bench/fixtures)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/FuzzySearch.h"
#include "QuickOpenPass.h"

namespace {

using namespace fennel;

// A variable that is set but empty counts as unset and gives the fallback.
std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A file that cannot be opened gives an empty list, which QuickOpen and PrepareTitles report as a
// skipped run. A blank line in the file becomes an empty title.
const std::vector<std::string>& titles() {
  static const std::vector<std::string> loaded = [] {
    std::vector<std::string> lines;
    std::ifstream in(environment("FENNEL_TITLES", "/tmp/notes-bench/ws100k.meta/titles.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }();
  return loaded;
}

// Prepared once and shared by the QuickOpen runs, so those time the search alone; PrepareTitles
// measures this step by itself. The titles are finished first and so are destroyed after the
// candidates.
const std::vector<FuzzyCandidate>& candidates() {
  static const std::vector<FuzzyCandidate> prepared = [] {
    std::vector<FuzzyCandidate> all;
    all.reserve(titles().size());
    for (const std::string& title : titles()) all.push_back(FuzzyCandidate::prepare(title));
    return all;
  }();
  return prepared;
}

// Returns an empty string when the file cannot be read, which the caller has to check. Binary mode
// keeps the bytes as they are on disk.
std::string fixture(const std::string& name) {
  std::ifstream in(environment("FENNEL_FIXTURES", "/tmp/notes-bench/fixtures") + "/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The queries of the shared kit's fuzzy group: short, medium, long, no match, non-ASCII.
const char* const kQueries[] = {"pl", "meeting nts", "how to review the quarterly chapter", "zqxjvk", "café"};

void QuickOpen(benchmark::State& state) {
  if (candidates().empty()) {
    state.SkipWithError("no titles: set FENNEL_TITLES");
    return;
  }
  const char* text = kQueries[state.range(0)];
  const auto threads = static_cast<unsigned>(state.range(1));
  state.SetLabel(text);
  // The query is prepared outside the loop, so its cost is not part of the search time.
  FuzzyQuery query = FuzzyQuery::prepare(text);
  std::size_t matches = 0;
  for (auto _ : state) {
    bench::QuickOpenResults results = bench::quickOpen(query, candidates(), threads);
    matches = results.hits.size();
    benchmark::DoNotOptimize(results.hits.data());
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["titles"] = static_cast<double>(candidates().size());
}
// Five queries by two thread counts make ten runs. Real time is used because the library's CPU
// time covers the main thread by default and would miss work done on a second one.
BENCHMARK(QuickOpen)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})
    ->ArgNames({"query", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrepareTitles(benchmark::State& state) {
  if (titles().empty()) {
    state.SkipWithError("no titles: set FENNEL_TITLES");
    return;
  }
  for (auto _ : state) {
    std::vector<FuzzyCandidate> prepared;
    prepared.reserve(titles().size());
    for (const std::string& title : titles()) prepared.push_back(FuzzyCandidate::prepare(title));
    benchmark::DoNotOptimize(prepared.data());
  }
  // Counts titles rather than passes, so the report shows titles prepared per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * titles().size()));
}
BENCHMARK(PrepareTitles)->Unit(benchmark::kMillisecond);

void ParseAndAnnotate(benchmark::State& state) {
  const char* name = state.range(0) == 1 ? "note-1mb.md" : "note-10mb.md";
  // The library may call this function several times while it settles the number of iterations.
  // The static texts let a note be read once; an empty one, after a failed read, is tried again on
  // the next call.
  static std::string notes[2];
  std::string& text = notes[state.range(0) == 1 ? 0 : 1];
  if (text.empty()) text = fixture(name);
  if (text.empty()) {
    state.SkipWithError("no fixture: set FENNEL_FIXTURES");
    return;
  }
  state.SetLabel(name);
  for (auto _ : state) {
    auto ast = AST::fromMarkdown(text);
    AnnotatedText annotated = ast->annotatedText();
    benchmark::DoNotOptimize(annotated.length());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseAndAnnotate)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Hostile notes at growing sizes: the fitted complexity must stay O(N).
std::string hostile(int kind, std::size_t bytes) {
  // Indexed by kind. Kinds 6 and 9 build their text in their own branches below; the others repeat
  // their piece until the size is reached, which may overshoot by part of a piece.
  static const char* const kPieces[] = {"[",       "*a ",    "`` ` ",  "$5 a",    "<!--",
                                        "[a](b",   "> ",     "[[a",    "www.a_ ", "|a"};
  std::string piece = kPieces[kind];
  std::string text;
  text.reserve(bytes + piece.size());
  if (kind == 6) {
    // Nested block quotes, then lazy lines.
    while (text.size() < bytes / 2) text += piece;
    // The paragraph opened here is what the lines without a marker continue, at the full depth.
    // With 1 << 20 bytes, half the text is 524,288 bytes of two-byte markers, so 262,144 nested
    // quotes.
    text += "a\n";
    while (text.size() < bytes) text += "lazy\n";
    return text;
  }
  // Each short row has one cell under 2,000 columns. With 1 << 20 bytes, the header and delimiter
  // rows take 8,002 bytes and 520,287 rows follow, so a parser that filled in the missing cells
  // would make about a billion of them.
  if (kind == 9) {
    // A wide table header, its delimiter row, then many short rows.
    for (int c = 0; c < 2000; ++c) text += "|a";
    text += "\n";
    for (int c = 0; c < 2000; ++c) text += "|-";
    text += "\n";
    while (text.size() < bytes) text += "x\n";
    return text;
  }
  while (text.size() < bytes) text += piece;
  return text;
}

void ParseHostile(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string text = hostile(kind, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto ast = AST::fromMarkdown(text);
    benchmark::DoNotOptimize(ast->nodes().size());
  }
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The sizes are 1 MiB and 4 MiB, so for a parser that is linear in its input the time of a kind
// should grow about fourfold between them.
BENCHMARK(ParseHostile)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1 << 20, 4 << 20}})
    ->ArgNames({"kind", "bytes"})
    ->Unit(benchmark::kMillisecond);

// Wiki-link anchors over hostile notes: every link's anchor looked up in the note itself.
// Kinds: one link with a run of "#", one with a run of "^", and outlines of headings named
// by as many nested anchors. The fitted complexity must stay O(N).
std::string hostileAnchors(int kind, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  if (kind == 0 || kind == 1) {
    // Kind 0 gives [[a###...b]] and kind 1 gives [[a#^^^...b]]: a single link whose anchor is
    // nearly the whole text.
    text = kind == 0 ? "[[a" : "[[a#";
    text.append(bytes, kind == 0 ? '#' : '^');
    text += "b]]";
    return text;
  }
  const std::size_t half = bytes / 2;
  // The names run from b0 to b999 and then repeat, so a lookup meets many headings of the same
  // name. With 1 << 18 bytes, the headings fill 131,072 bytes and each b name occurs about seven
  // times.
  for (std::size_t k = 0; text.size() < half; ++k) text += "# a\n## b" + std::to_string(k % 1000) + "\n### c\n";
  for (std::size_t k = 0; text.size() < bytes; ++k) {
    std::string b = "b" + std::to_string(k % 1000);
    // For k = 5 the line is [[#a#b5]] [[#b5#a]] [[#a#b5#c]] [[#^b5]]. The first and third follow
    // the nesting of the outline, the second turns it round, and the fourth asks for a block name
    // that the text does not define outside its links.
    text += "[[#a#" + b + "]] [[#" + b + "#a]] [[#a#" + b + "#c]] [[#^" + b + "]]\n";
  }
  return text;
}

// Times parsing, annotating and the lookups together, since all three are inside the loop.
void AnchorsOfHostile(benchmark::State& state) {
  const std::string text = hostileAnchors(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto ast = AST::fromMarkdown(text);
    AnnotatedText annotated = ast->annotatedText();
    std::size_t found = 0;
    for (NodeIndex i = 0; i < ast->nodes().size(); ++i) {
      // The anchor is held as a place in the source, so it is turned back into text before the
      // lookup. An anchor with a target adds one and the others add zero.
      if (ast->node(i).kind == NodeKind::wikiLink) found += annotated.targetForAnchor(ast->source(ast->details(i).anchor)).has_value();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Each size is four times the one before, from 256 KiB to 4 MiB, which makes growth faster than
// linear easy to see.
BENCHMARK(AnchorsOfHostile)
    ->ArgsProduct({{0, 1, 2}, {1 << 18, 1 << 20, 4 << 20}})
    ->ArgNames({"kind", "bytes"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
