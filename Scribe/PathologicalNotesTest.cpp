// Hostile notes load, answer and take edits like any other: the source comes back byte for
// byte, the display text matches it, and the incremental parse stays equal to a fresh one.
// How long they take is measured in bench/scribe, not here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/MDEditorController.h"
#include "Scribe/StyleTestSupport.h"
#include "Scribe/internal/TreeOutline.h"

namespace scribe {
namespace {

using testsupport::repeat;

struct Shape {
  const char* name;
  std::string text;
};

// The shapes the parser's own table holds, at sizes that keep this test quick (the parser's
// limits, not the size, make them hostile), plus shapes that hurt an engine of blocks.
std::vector<Shape> shapes() {
  std::string indentedLists;
  // Item i is indented by 2 × i spaces, from 0 to 198, which puts its marker where the text of the
  // item before begins, so the items nest.
  for (int i = 0; i < 100; ++i) indentedLists += std::string(static_cast<std::size_t>(2 * i), ' ') + "- [ ] a\n";
  std::string noise;
  // 7919 leaves 239 modulo 256, an odd step, so any 256 bytes in a row hold all 256 values once,
  // NUL and bytes invalid in UTF-8 included. The noise is the same on every run.
  for (int i = 0; i < 4000; ++i) noise.push_back(static_cast<char>((i * 7919) % 256));
  return {
      {"nested brackets", repeat("[", 2000) + "a" + repeat("]", 2000)},
      {"nested block quotes", repeat("> ", 2000) + "a\n" + repeat("lazy\n", 200)},
      {"nested list markers and blank lines", repeat("- ", 2000) + "a\n" + repeat("\n", 2000)},
      {"lists nested by indentation", indentedLists},
      {"a line of brackets", repeat("[", 1 << 16)},
      {"a line of emphasis openers", repeat("*a ", 1 << 14)},
      {"a line of dollars", repeat("$5 a", 1 << 14)},
      {"a line of wiki openings", repeat("[[a", 1 << 14)},
      {"unterminated fences", repeat("```\nx\n", 500) + repeat("~~~~\n", 500) + "$$\n" + repeat("y\n", 200)},
      {"a wide table", repeat("|a", 1000) + "\n" + repeat("|-", 1000) + "\n" + repeat("x\n", 2000)},
      {"footnotes and references", repeat("[^n]: x\n", 1000) + repeat("[^n] [^m]:\n", 1000)},
      {"reference definitions", repeat("[a]: /u \"t\"\n", 2000) + repeat("[a] ", 2000)},
      {"references never defined",
       repeat("[a][b] [c][] ![d] \\[e] `[f]` ", 2000) + repeat("[" + std::string(990, 'x'), 200)},
      {"a thousand images", repeat("![i](a.png) ", 1000)},
      {"a thousand tasks in one list", repeat("- [ ] task\n", 1000)},
      {"front matter never closed", "---\n" + repeat("key: value\n", 2000)},
      {"invalid UTF-8 and NUL bytes", noise},
      {"only line ends", repeat("\r\n\r", 2000)},
  };
}

TEST(PathologicalNotesTest, HostileNotesLoadAndTakeEdits) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    MDEditorController controller;
    auto view = MDTextView::create();
    view->textStorage()->ast().enableFoldSidecar();
    ASSERT_TRUE(controller.loadString(shape.text, *view));
    MDTextStorage& storage = *view->textStorage();
    std::string text = shape.text;
    EXPECT_EQ(storage.stringByExpandingTextAttachments(), text);
    // Lengths count UTF-16 units, so a character beyond U+FFFF counts as two.
    EXPECT_EQ(storage.length(), orvane::platform::utf16Length(storage.string()));

    // A character at the start, in the middle and at the end; a closing fence; then undo.
    const std::size_t middle = storage.length() / 2;
    // The ranges are fixed before the first edit and allow for the earlier ones: with a length of
    // 10 they are {0, 0}, {5, 0}, {12, 0} and {5, 2}. The 2 added to the length makes up for the
    // inserted x and y; the last edit removes the y and the unit after it.
    const struct {
      Utf16Range range;
      const char* text;
    } kEdits[] = {{{0, 0}, "x"}, {{middle, 0}, "y"}, {{storage.length() + 2, 0}, "\n```\n"}, {{middle, 2}, ""}};
    for (const auto& edit : kEdits) {
      // The display range is turned into source bytes before the view changes, while the storage
      // still describes the text being edited. The plain string then takes the same edit and
      // serves as the expected source.
      auto [begin, end] = storage.sourceBytesFromDisplayRange(edit.range);
      text.replace(begin, end - begin, edit.text);
      view->replaceCharacters(edit.range, AttributedText(edit.text));
      controller.notifyTextChangesInTextView(*view);
      ASSERT_EQ(storage.stringByExpandingTextAttachments(), text);
      // A fresh parse of the expected source must give the same outline as the tree updated edit
      // by edit. A mismatch ends the test, since later edits would build on a tree that is already
      // wrong.
      ASSERT_EQ(internal::outlineOf(storage), internal::outlineOf(*fennel::AST::fromMarkdown(text)));
    }
    while (view->undoManager().canUndo()) view->undoManager().undo();
    // Undoing everything must also bring back the unit the last edit deleted, not just remove the
    // insertions.
    EXPECT_EQ(storage.stringByExpandingTextAttachments(), shape.text);

    // The queries stay inside the text.
    const std::size_t length = storage.length();
    // The last index is length - 1, or 0 for an empty text, where subtracting 1 from an unsigned 0
    // would wrap around.
    for (std::size_t index : {std::size_t{0}, length / 3, length / 2, length - (length > 0)}) {
      EXPECT_LE(storage.paragraphRangeForIndex(index).end(), length);
      const Utf16Range math = storage.mathRangeAtIndex(index);
      // kNotFound marks no match, and such a range has no end worth checking.
      if (math.location != kNotFound) {
        EXPECT_LE(math.end(), length);
      }
      if (auto item = storage.listOrBlockquoteItemInfoAtIndex(index)) {
        EXPECT_LE(item->itemRange.end(), length);
      }
      const Utf16Range label = storage.referenceLabelRangeForReferenceAtIndex(index);
      if (label.location != kNotFound) {
        EXPECT_LE(label.end(), length);
      }
      (void)storage.attributesAtIndex(std::min(index, length - (length > 0)));
      // Folding is toggled inside the loop, so the queries at later indices run on a text that may
      // already have folds.
      controller.toggleFoldingAtIndex(index, *view);
    }
    for (Utf16Range folded : storage.foldedRanges()) EXPECT_LE(folded.end(), length);
    const auto blob = storage.ast().foldStateBlob();
    // The ceiling is 4096 × 12 + 16 = 49,168 bytes and does not grow with the note.
    EXPECT_LE(blob.size(), 4096u * 12 + 16);
  }
}

TEST(PathologicalNotesTest, TheStylersHostileNotesLoadStyleAndComeBack) {
  for (const auto& note : testsupport::pathologicalNotes()) {
    SCOPED_TRACE(note.name);
    MDEditorController controller;
    auto view = MDTextView::create();
    ASSERT_TRUE(controller.loadString(note.text, *view));
    MDTextStorage& storage = *view->textStorage();
    const std::size_t middle = storage.length() / 2;
    view->replaceCharacters({middle, 0}, AttributedText("x"));
    controller.notifyTextChangesInTextView(*view);
    EXPECT_EQ(storage.length(), orvane::platform::utf16Length(storage.string()));
    // One edit was made, so one undo must restore the source byte for byte.
    view->undoManager().undo();
    EXPECT_EQ(storage.stringByExpandingTextAttachments(), note.text);
    for (Utf16Range hidden : storage.hiddenRanges({0, 0})) EXPECT_LE(hidden.end(), storage.length());
  }
}

}  // namespace
}  // namespace scribe
