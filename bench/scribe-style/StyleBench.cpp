// Styling a note from scratch against cmark-gfm's parse of the same note, in one process.
// SCRIBE_FIXTURES names the folder holding note-1mb.md and note-10mb.md (default
// /tmp/notes-bench/fixtures, made by the shared benchmark kit's gen_fixtures.py).

#include <benchmark/benchmark.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Fennel/AST.h"
#include "Scribe/Hiding.h"
#include "Scribe/StyleResolver.h"
#include "Scribe/StyleRuns.h"

namespace {

std::string fixture(const char* name) {
  const char* folder = std::getenv("SCRIBE_FIXTURES");
  std::ifstream in(std::string(folder && *folder ? folder : "/tmp/notes-bench/fixtures") + "/" + name,
                   std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

const std::string& note(int which) {
  static const std::string small = fixture("note-1mb.md");
  static const std::string large = fixture("note-10mb.md");
  return which == 0 ? small : large;
}

const char* label(int which) {
  return which == 0 ? "1mb" : "10mb";
}

// Parse, role runs and a style for every run, as opening a note does (with a fresh resolver,
// so its cache starts empty); hiding as a read-only view does is timed separately.
void BM_StyleFromScratch(benchmark::State& state) {
  const std::string& text = note(static_cast<int>(state.range(0)));
  if (text.empty()) return state.SkipWithError("fixture missing: run gen_fixtures.py");
  std::size_t runs = 0;
  for (auto _ : state) {
    auto ast = fennel::AST::fromMarkdown(text);
    scribe::RoleRuns roleRuns = scribe::computeRoleRuns(*ast);
    scribe::StyleResolver resolver{scribe::StyleSheet{}};
    auto styles = resolver.resolve(roleRuns);
    benchmark::DoNotOptimize(styles.data());
    runs = roleRuns.runs.size();
  }
  state.SetLabel(label(static_cast<int>(state.range(0))));
  state.counters["runs"] = static_cast<double>(runs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The role runs and hiding alone, on a parsed note.
void BM_RolesAndHiding(benchmark::State& state) {
  const std::string& text = note(static_cast<int>(state.range(0)));
  if (text.empty()) return state.SkipWithError("fixture missing: run gen_fixtures.py");
  auto ast = fennel::AST::fromMarkdown(text);
  for (auto _ : state) {
    scribe::RoleRuns roleRuns = scribe::computeRoleRuns(*ast);
    scribe::HiddenRanges hidden = scribe::autoHideMarkdown(roleRuns, std::nullopt);
    benchmark::DoNotOptimize(hidden.data());
  }
  state.SetLabel(label(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Baseline: cmark-gfm's parse with the GitHub extensions the note uses.
void BM_CmarkGfmParse(benchmark::State& state) {
  const std::string& text = note(static_cast<int>(state.range(0)));
  if (text.empty()) return state.SkipWithError("fixture missing: run gen_fixtures.py");
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
      if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
        cmark_parser_attach_syntax_extension(parser, extension);
      }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* document = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(document);
    cmark_node_free(document);
    cmark_parser_free(parser);
  }
  state.SetLabel(label(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_StyleFromScratch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CmarkGfmParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RolesAndHiding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
