// A keystroke through the editor controller against the same keystroke through the engine
// alone, in the 1 MB note (bench/README.md).
//
// BM_EngineKeystroke: baseline, the engine's keystroke as scribe_bench times it — one character
//   typed in the middle of a paragraph near the middle of the note, or taken away again (the
//   iterations alternate), then notifyTextChangesInTextView (re-parse, re-style, re-hide).
// BM_ControllerKeystroke: the same keystroke in an editor controller's view: the storage
//   callback re-styles and re-hides, the selection re-hides its blocks, and the document takes
//   the edit (updateDocument replays the edited range in it; the first update gives it the whole
//   text). /0 leaves the document out, to show what that step costs.

#include <benchmark/benchmark.h>

#include <string>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "Scribe/MDEditorController.h"
#include "bench/BenchSupport.h"

namespace {

using scribe::AttributedText;

const std::string& note() {
  static const std::string text = orvane::bench::readFixture("note-1mb.md");
  return text;
}

std::size_t displayCaret(scribe::MDTextStorage& storage, const std::string& text) {
  const auto byte = static_cast<std::uint32_t>(orvane::bench::middleOfAParagraph(text));
  return storage.displayRangeFromSourceBytes(byte, byte).location;
}

void BM_EngineKeystroke(benchmark::State& state) {
  if (note().empty()) {
    state.SkipWithError("no fixture: run gen_fixtures.py or set ORVANE_BENCH_FIXTURES");
    return;
  }
  scribe::MDEditorController controller;
  auto view = scribe::MDTextView::create(scribe::MDTextContainer(800, 600));
  controller.loadString(note(), *view);
  view->undoManager().setLevelsOfUndo(100);
  const std::size_t caret = displayCaret(*view->textStorage(), note());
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
}
BENCHMARK(BM_EngineKeystroke)->Unit(benchmark::kMicrosecond);

class Editor final : public orvane::MDEditorCoreViewController {
 public:
  explicit Editor(orvane::platform::UserDefaults& defaults) : MDEditorCoreViewController(defaults) {}
  bool makeFirstResponder(orvane::EditorTextView&) override { return true; }
};

void BM_ControllerKeystroke(benchmark::State& state) {
  if (note().empty()) {
    state.SkipWithError("no fixture: run gen_fixtures.py or set ORVANE_BENCH_FIXTURES");
    return;
  }
  orvane::platform::UserDefaults defaults("");
  auto editor = std::make_shared<Editor>(defaults);
  auto view = orvane::EditorTextView::create(scribe::MDTextContainer(800, 600));
  editor->textView = view;
  editor->setupScribe(*view);
  editor->markdownDocument = orvane::MarkdownCoreDocument::make();
  editor->editorController().loadString(note(), *view);
  view->undoManager().setLevelsOfUndo(100);
  const std::size_t caret = displayCaret(*view->textStorage(), note());
  bool typed = false;
  for (auto _ : state) {
    if (!typed) {
      view->setSelectedRange({caret, 0});
      view->insertText("x");
    } else {
      view->replaceCharacters({caret, 1}, AttributedText(""));
    }
    editor->adjustMarkdownHidingForCurrentSelection();
    if (state.range(0) == 1) editor->updateDocument();
    typed = !typed;
  }
  if (state.range(0) == 1 && editor->markdownDocument->string().size() != note().size() + (typed ? 1 : 0)) {
    state.SkipWithError("the document did not follow");
  }
}
BENCHMARK(BM_ControllerKeystroke)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
