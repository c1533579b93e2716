// Benchmarks of the text engine. Fixtures come from the shared benchmark kit
// (/work/shared/bench/gen_fixtures.py); ORVANE_BENCH_FIXTURES names their folder (default
// /tmp/notes-bench/fixtures).
//
// BM_Keystroke/<note>: one character typed in the middle of a paragraph in the middle of the
//   note, or taken away again (the iterations alternate), each processed as the editor
//   processes it: the edit, the re-parse of the touched blocks, re-styling and re-hiding them.
//   The 10 KB note is the 1 MB one's paragraphs around the same caret.
// BM_Load/<note>: loading a note into a view; counters give the heap the loaded note holds
//   (bytes still allocated after loading, minus before) and the same as a multiple of the
//   file's size.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "Scribe/MDEditorController.h"
#include "bench/BenchSupport.h"

namespace {

std::atomic<std::int64_t> gLiveBytes{0};

}  // namespace

// Counts the heap in use: every allocation of the process passes here. (The default
// operator new is malloc underneath, so pairing it with free is what the library does too.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  gLiveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gLiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace scribe;

using orvane::bench::middleOfAParagraph;

std::string fixture(const std::string& name) {
  return orvane::bench::readFixture(name);
}

struct Note {
  std::string text;
  std::size_t caret = 0;  // source byte where the keystroke goes
};

// The 1 MB and 10 MB fixtures with a caret in a paragraph in their middle, and, for the same
// keystroke in a small note, the whole paragraphs of the 1 MB note within 5 KB either side of
// its caret (so the edited paragraph and its neighbours are the same).
const Note& note(int which) {
  static const Note oneMegabyte = [] {
    std::string text = fixture("note-1mb.md");
    return Note{text, middleOfAParagraph(text)};
  }();
  static const Note tenMegabytes = [] {
    std::string text = fixture("note-10mb.md");
    return Note{text, middleOfAParagraph(text)};
  }();
  static const Note tenKilobytes = [] {
    const std::string& text = oneMegabyte.text;
    if (text.empty()) return Note{};
    const std::size_t from = text.rfind("\n\n", oneMegabyte.caret - std::min<std::size_t>(oneMegabyte.caret, 5 * 1024));
    const std::size_t to = text.find("\n\n", oneMegabyte.caret + 5 * 1024);
    const std::size_t begin = from == std::string::npos ? 0 : from + 2;
    const std::size_t end = to == std::string::npos ? text.size() : to + 2;
    return Note{text.substr(begin, end - begin), oneMegabyte.caret - begin};
  }();
  switch (which) {
    case 0:
      return tenKilobytes;
    case 1:
      return oneMegabyte;
    default:
      return tenMegabytes;
  }
}

const char* const kNames[] = {"10kb", "1mb", "10mb"};

void BM_Keystroke(benchmark::State& state) {
  const Note& note = ::note(static_cast<int>(state.range(0)));
  if (note.text.empty()) {
    state.SkipWithError("no fixture: run gen_fixtures.py or set ORVANE_BENCH_FIXTURES");
    return;
  }
  MDEditorController controller;
  auto view = MDTextView::create(MDTextContainer(800, 600));
  controller.loadString(note.text, *view);
  view->undoManager().setLevelsOfUndo(100);
  MDTextStorage& storage = *view->textStorage();
  const std::size_t caret =
      storage
          .displayRangeFromSourceBytes(static_cast<std::uint32_t>(note.caret), static_cast<std::uint32_t>(note.caret))
          .location;
  bool typed = false;
  for (auto _ : state) {
    if (!typed) {
      view->setSelectedRange({caret, 0});
      view->insertText("x");
    } else {
      view->replaceCharacters({caret, 1}, AttributedText(""));
    }
    controller.notifyTextChangesInTextView(*view);
    typed = !typed;
  }
  if (storage.stringByExpandingTextAttachments().size() != note.text.size() + (typed ? 1 : 0)) {
    state.SkipWithError("the text did not come back");
  }
  state.SetLabel(std::string(kNames[state.range(0)]) + " " + std::to_string(note.text.size()) + " bytes");
  state.counters["blocks"] = static_cast<double>(storage.blockCount());
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Load(benchmark::State& state) {
  const std::string& text = note(static_cast<int>(state.range(0))).text;
  if (text.empty()) {
    state.SkipWithError("no fixture: run gen_fixtures.py or set ORVANE_BENCH_FIXTURES");
    return;
  }
  std::int64_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MDEditorController controller;
    auto view = MDTextView::create(MDTextContainer(800, 600));
    std::string copy = text;
    const std::int64_t before = gLiveBytes.load() - static_cast<std::int64_t>(copy.capacity());
    state.ResumeTiming();
    controller.loadString(std::move(copy), *view);
    state.PauseTiming();
    held = gLiveBytes.load() - before;
    view.reset();
    state.ResumeTiming();
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["heldBytes"] = static_cast<double>(held);
  state.counters["heldPerFileByte"] = static_cast<double>(held) / static_cast<double>(text.size());
}
BENCHMARK(BM_Load)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
