// Loading and saving a 10 MB plain note through MarkdownCoreDocument, against `cp` of the
// same file run as a whole process in the same program (see README.md).
//
// ORVANE_BENCH_NOTE names the note (default: the fixtures' note-10mb.md); without it a
// 10 MiB note of Markdown lines is written first.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Platform/AtomicWrite.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using orvane::MarkdownCoreDocument;
using orvane::platform::URL;

// A scratch folder beside nothing of the user's, removed at exit.
const fs::path& workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "orvane-doc-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { fs::remove_all(workFolder()); });
    return fs::path(pattern);
  }();
  return folder;
}

// The note every benchmark reads: a copy of the fixture in the scratch folder, so the
// file system and the cache state are the same for the product and the baseline.
const std::string& note() {
  static const std::string path = [] {
    std::string target = (workFolder() / "note.md").string();
    const char* chosen = std::getenv("ORVANE_BENCH_NOTE");
    std::string source = chosen ? chosen : "/tmp/notes-bench/fixtures/note-10mb.md";
    if (fs::exists(source)) {
      fs::copy_file(source, target);
    } else {
      std::string text;
      for (int i = 0; text.size() < (10u << 20); ++i) {
        text += "## Section " + std::to_string(i) + "\n\n- [ ] a task with **bold** and `code` " +
                "and a [link](https://example.org/" + std::to_string(i) + ")\n\n";
      }
      if (!orvane::platform::writeFileAtomically(target, text)) std::abort();
    }
    return target;
  }();
  return path;
}

void BM_LoadNote(benchmark::State& state) {
  URL url = URL::fileURL(note());
  for (auto _ : state) {
    auto document = MarkdownCoreDocument::make();
    if (!document->coreRead(url)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document->string().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(note())));
}

// Atomic replacement: temporary file, fsync, rename, fsync of the folder.
void BM_SaveNote(benchmark::State& state) {
  auto document = MarkdownCoreDocument::make();
  if (!document->coreRead(URL::fileURL(note()))) state.SkipWithError("read failed");
  URL copy = URL::fileURL((workFolder() / "saved.md").string());
  const std::string& type = orvane::DocumentTypes::markdown().identifier;
  for (auto _ : state) {
    if (!document->coreWrite(copy, type)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document->string().size()));
}

void BM_CpBaseline(benchmark::State& state) {
  std::string copy = (workFolder() / "cp.md").string();
  for (auto _ : state) {
    if (orvane::bench::runProgram({"cp", note(), copy}) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(note())));
}

// `cp` made as durable as a save: the copy flushed to disk before the command ends.
void BM_CpSyncBaseline(benchmark::State& state) {
  std::string copy = (workFolder() / "cp-sync.md").string();
  for (auto _ : state) {
    if (orvane::bench::runProgram({"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", note(), copy}) != 0)
      state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(note())));
}

BENCHMARK(BM_LoadNote)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveNote)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpSyncBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
