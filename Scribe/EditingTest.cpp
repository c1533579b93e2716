// Editing through a text view: undo and redo, the selection, and attachments that leave and
// come back with the text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/MDEditorController.h"
#include "Scribe/MDTextView.h"

namespace scribe {
namespace {

using ::testing::ElementsAre;

// Records what the storage tells its delegate.
class RecordingDelegate : public MDTextStorageDelegate {
 public:
  void textStorageDidAddAttachment(MDTextStorage&, TNTextAttachment& attachment) override {
    events.push_back("+" + std::string(attachmentKindName(attachment.kind())));
  }
  void textStorageDidRemoveAttachment(MDTextStorage&, TNTextAttachment& attachment) override {
    events.push_back("-" + std::string(attachmentKindName(attachment.kind())));
  }
  // Kinds in the order the calls came, "+image" for an addition and "-image" for a removal, so a
  // test can check the order as well as the count.
  std::vector<std::string> events;
};

struct Editor {
  explicit Editor(std::string_view text) {
    EXPECT_TRUE(controller.loadString(std::string(text), *view));
    // The delegate goes on after the load, so `events` holds what later edits cause and not the
    // attachments that come with the loaded text.
    view->textStorage()->setDelegate(delegate);
  }
  std::string source() const { return view->textStorage()->stringByExpandingTextAttachments(); }
  MDTextStorage& storage() { return *view->textStorage(); }

  MDEditorController controller;
  std::shared_ptr<MDTextView> view = MDTextView::create();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST(EditingTest, UndoAndRedoWalkBackAndForthThroughEdits) {
  Editor editor("one two\n");
  UndoManager& undo = editor.view->undoManager();
  EXPECT_FALSE(undo.canUndo());  // loading is not undoable

  editor.view->setSelectedRange({3, 0});
  editor.view->insertText(" and a half");
  // The inserted text is 11 units long, so the caret goes from 3 to 3 + 11 = 14.
  EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{14, 0}));
  editor.view->replaceCharacters({0, 3}, AttributedText("ONE"));
  // The line is now 7 + 11 = 18 units long, so 18 is the place just before the newline and 19 the
  // place after the first "!". Grouping turns the two insertions into one undo step.
  undo.beginUndoGrouping();
  editor.view->replaceCharacters({18, 0}, AttributedText("!"));
  editor.view->replaceCharacters({19, 0}, AttributedText("!"));
  undo.endUndoGrouping();
  EXPECT_EQ(editor.source(), "ONE and a half two!!\n");

  // Four edits come back in three steps, newest first: the grouped "!!", then the capitals, then
  // the typed words.
  const char* const kBack[] = {"ONE and a half two\n", "one and a half two\n", "one two\n"};
  for (const char* expected : kBack) {
    undo.undo();
    EXPECT_EQ(editor.source(), expected);
  }
  EXPECT_FALSE(undo.canUndo());
  undo.redo();
  EXPECT_EQ(editor.source(), "one and a half two\n");
  EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{3, 11}));  // redo selects what it put back
  undo.redo();
  undo.redo();
  EXPECT_EQ(editor.source(), "ONE and a half two!!\n");
  EXPECT_FALSE(undo.canRedo());

  // A new edit after an undo forgets the redo.
  undo.undo();
  // The undo above took back the "!!" group and left it to redo; this edit starts a new course, so
  // that group can no longer be put back.
  editor.view->insertText("?");
  EXPECT_FALSE(undo.canRedo());
}

TEST(EditingTest, UndoStatesAreVisibleWhileUndoing) {
  UndoManager undo;
  std::vector<std::string> states;
  // The action registers itself again each time it runs. Registered during an undo it becomes the
  // redo, and during a redo the next undo. It is captured by reference because the std::function
  // is still empty when the lambda is built; a captured copy would be empty too.
  std::function<void()> action = [&] {
    states.push_back(undo.isUndoing() ? "undoing" : undo.isRedoing() ? "redoing" : "idle");
    undo.registerUndo(action);
  };
  undo.registerUndo(action);
  undo.undo();
  undo.redo();
  EXPECT_THAT(states, ElementsAre("undoing", "redoing"));
  EXPECT_FALSE(undo.isUndoing() || undo.isRedoing());
}

TEST(EditingTest, TheSelectionStaysOnItsText) {
  Editor editor("alpha beta gamma\n");
  editor.view->setSelectedRange({6, 4});  // "beta"
  // The cases run in order on one editor, so each starts from the text and selection the one
  // before left. "alpha" to "A" shifts the selection by 1 - 5 = -4, from 6 to 2. The last edit
  // replaces units 1 to 6, " beta ", which hold the whole selection, so a caret remains at 1 + 2 =
  // 3.
  const struct {
    const char* name;
    Utf16Range range;
    const char* text;
    Utf16Range selection;
  } kCases[] = {
      {"an edit before moves it", {0, 5}, "A", {2, 4}},
      {"an edit after leaves it", {10, 0}, "++", {2, 4}},
      {"an edit over it leaves the caret after the new text", {1, 6}, "xy", {3, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    editor.view->replaceCharacters(c.range, AttributedText(c.text));
    EXPECT_EQ(editor.view->selectedRange(), c.selection);
  }
}

TEST(EditingTest, AttachmentsReturnWithUndoAndStayWhenTheirBlockIsRetyped) {
  Editor editor("Look: ![cat](cat.png) here\n\n- [ ] task\n");
  // "Look: " takes units 0 to 5, so the image's single character is at 6, however long its
  // Markdown is.
  auto image = editor.storage().attachmentAtIndex(6);
  ASSERT_TRUE(image && image->kind() == AttachmentKind::image);

  // Typing elsewhere in the same paragraph keeps the very same attachment.
  editor.view->replaceCharacters({0, 0}, AttributedText("> "));
  // Taking the "> " out again brings the image back to index 6. In between, the paragraph was a
  // block quote, so the object has to outlive a change of block type and back.
  editor.view->replaceCharacters({0, 2}, AttributedText(""));
  EXPECT_EQ(editor.storage().attachmentAtIndex(6), image);
  EXPECT_THAT(editor.delegate->events, ::testing::IsEmpty());

  // Deleting it removes it; undo brings the same object back.
  editor.view->replaceCharacters({6, 1}, AttributedText(""));
  EXPECT_EQ(editor.source(), "Look:  here\n\n- [ ] task\n");
  editor.view->undoManager().undo();
  EXPECT_EQ(editor.source(), "Look: ![cat](cat.png) here\n\n- [ ] task\n");
  // Compares pointers: a new attachment made from the same Markdown would fail here.
  EXPECT_EQ(editor.storage().attachmentAtIndex(6), image);
  EXPECT_THAT(editor.delegate->events, ElementsAre("-image", "+image"));

  // Pasting an attachment that carries its Markdown: the text gets its source, and the
  // pasted object is the one shown.
  auto pasted = MDImageTextAttachment::create("![dog](dog.png)", "dog.png");
  AttributedText clip("and ");
  clip.append(AttributedText::withAttachment(pasted));
  // The place just before the paragraph's newline, in display units, where the cat image counts as
  // one.
  const std::size_t end = editor.storage().paragraphRangeForIndex(0).end() - 1;
  Utf16Range inserted = editor.view->replaceCharacters({end, 0}, clip);
  EXPECT_EQ(editor.source(), "Look: ![cat](cat.png) hereand ![dog](dog.png)\n\n- [ ] task\n");
  // The returned range is in display units too: "and " and one attachment character, so its last
  // unit is the pasted object although its Markdown is 15 characters long.
  EXPECT_EQ(editor.storage().attachmentAtIndex(inserted.end() - 1), pasted);
}

TEST(EditingTest, CopiedTextIsTheMarkdownOfTheSelection) {
  Editor editor("A ![i](a.png) and $x$.\n");
  // One less than the length leaves out the final newline, so the expected text has none.
  const Utf16Range selection{0, editor.storage().length() - 1};
  EXPECT_EQ(editor.storage().stringByExpandingTextAttachmentsInRange(selection), "A ![i](a.png) and $x$.");
}

TEST(EditingTest, ANonEditableViewRefusesEdits) {
  Editor editor("text\n");
  editor.view->setEditable(false);
  // A refused edit reports kNotFoundRange, which a caller can tell from an empty range at a real
  // position. It must leave no undo step either, as the checks below show.
  EXPECT_EQ(editor.view->replaceCharacters({0, 4}, AttributedText("gone")), kNotFoundRange);
  EXPECT_EQ(editor.source(), "text\n");
  EXPECT_FALSE(editor.view->undoManager().canUndo());
}

}  // namespace
}  // namespace scribe
