/*
 * Drives the editor controller with a real text view, storage, document and defaults file, all
 * inside a temporary folder. A note goes from disk into the document and from there into the
 * engine; edits change the storage, an update carries its Markdown source back to the document,
 * and auto-save writes that to disk. Storage and document can therefore differ between an edit and
 * the next update, and several tests depend on that gap. Changed defaults, save completions and
 * typing attributes arrive through the main executor, so tests must let it run before checking
 * them.
 */
#include "OrvaneCore/editor/MDEditorCoreViewController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/EditorTestSupport.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "testing/TempDir.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using platform::MainExecutor;
using platform::URL;
using scribe::AttributedText;
using scribe::Utf16Range;

using Editor = testing::TestEditor;

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Member order matters: the defaults file lies in the temporary folder and the editor is built on
// the defaults, so each must be declared after what it uses. Destruction runs the other way round.
struct Fixture {
  testing::TempDir dir;
  platform::UserDefaults defaults{dir / "defaults.json"};
  std::shared_ptr<Editor> editor = std::make_shared<Editor>(defaults);
  std::shared_ptr<EditorTextView> view = EditorTextView::create({800, 600});
  std::shared_ptr<MarkdownCoreDocument> document;
  std::vector<std::string> opened;

  Fixture() {
    editor->textView = view;
    editor->viewDidLoad();
    editor->setupScribe(*view);
    // The handler holds the fixture's address, so the fixture must not be moved or copied.
    editor->setOpenURLHandler([this](const std::string& url) { opened.push_back(url); });
  }

  // The note written to disk, read as a document and loaded into the editor.
  void open(std::string_view text) {
    const std::string path = dir.write("Note.md", text);
    document = MarkdownCoreDocument::make();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(document->readFromURL(URL::fileURL(path), DocumentTypes::markdown().identifier));
    // The editor gets the document before the text is loaded, so both start from the same note.
    editor->markdownDocument = document;
    ASSERT_TRUE(editor->editorController().loadString(document->string(), *view));
  }
  scribe::MDTextStorage& storage() { return *view->textStorage(); }
  std::string text() { return storage().stringByExpandingTextAttachments(); }
  // The display index of the first occurrence of `needle` in the source.
  std::size_t at(std::string_view needle) {
    const std::string source = text();
    const auto byte = static_cast<std::uint32_t>(source.find(needle));
    // Both sides are cut to 32 bits, so a failed search still compares equal to npos and is
    // reported. The failure isn't fatal, and the lookup below goes on with the useless offset.
    EXPECT_NE(byte, static_cast<std::uint32_t>(std::string::npos)) << needle;
    // An empty byte range is enough to translate a position. Byte offsets and display indexes
    // differ once the note has attachments or characters outside ASCII.
    return storage().displayRangeFromSourceBytes(byte, byte).location;
  }
  std::string selected() { return storage().stringByExpandingTextAttachmentsInRange(view->selectedRange()); }
  // Runs what is queued on the main executor, including what other threads have posted to it.
  void settle() { MainExecutor::shared().runUntilIdle(); }
};

TEST(MDEditorCoreViewController, SetUpInstallsTheEngineIntoTheView) {
  Fixture f;
  EXPECT_EQ(f.view->textContainerInset(), (TextInsets{0, 10}));
  EXPECT_FALSE(f.storage().ast().isRuleEnabled("Hashtag"));
  EXPECT_TRUE(f.storage().ast().isFoldSidecarEnabled());
  EXPECT_TRUE(f.view->textContainer().tracksTextViewWidth());
  // The width comes from the 800 by 600 view the fixture creates.
  EXPECT_EQ(f.view->textContainer().width(), 800);
  // This switch is static on the AST class, so it isn't tied to this one editor.
  EXPECT_TRUE(fennel::AST::usesStandardWikiLinkAnchor());
  EXPECT_EQ(f.editor->autoCompleteUIController().triggerCharacters(), "#");
  EXPECT_EQ(f.editor->markdownHidingOldSelectionRange(), scribe::kNotFoundRange);
  EXPECT_TRUE(f.editor->autoHideMarkdown());
  EXPECT_TRUE(f.editor->editorController().autoHideMarkdown());
  // The editor is its own attachment configurator. The cast turns its address into that of the
  // base class, so the two pointers can be compared.
  EXPECT_EQ(f.editor->editorController().textAttachmentConfigurator().get(),
            static_cast<scribe::MDTextAttachmentConfigurator*>(f.editor.get()));
}

TEST(MDEditorCoreViewController, TheHideMarkdownDefaultDrivesHidingFromAnyThread) {
  Fixture f;
  f.open("# Title\n\nSome **bold** text.\n");
  const std::size_t paragraph = f.storage().blockAtIndex(f.at("bold"));
  // The caret isn't in this paragraph, so its Markdown starts out hidden.
  ASSERT_FALSE(f.storage().isMarkdownShown(paragraph));

  // Joining first means the write is finished; the old value seen next then proves that the change
  // waits for the main executor.
  std::thread([&] { f.defaults.set("hideMarkdown", false); }).join();
  EXPECT_TRUE(f.editor->autoHideMarkdown()) << "applied on the main executor, not on the writing thread";
  f.settle();
  EXPECT_FALSE(f.editor->autoHideMarkdown());
  EXPECT_FALSE(f.editor->editorController().autoHideMarkdown());
  for (std::size_t k = 0; k < f.storage().blockCount(); ++k) EXPECT_TRUE(f.storage().isMarkdownShown(k)) << k;

  // Toggling writes the default, and the editor picks the new value up through the same path as a
  // change from outside. Hence the stored value is checked before the executor runs and the
  // editor's state after.
  f.editor->toggleMarkdownHiding();
  EXPECT_EQ(f.defaults.object("hideMarkdown"), platform::DefaultsValue(true));
  f.settle();
  EXPECT_TRUE(f.editor->autoHideMarkdown());
  EXPECT_TRUE(f.storage().isMarkdownShown(0)) << "the caret's block shows its Markdown";
  EXPECT_FALSE(f.storage().isMarkdownShown(paragraph));

  // A change after the editor is gone reaches nobody.
  f.editor.reset();
  f.defaults.set("hideMarkdown", false);
  f.settle();
}

TEST(MDEditorCoreViewController, ANewEditorStartsFromTheStoredDefault) {
  testing::TempDir dir;
  platform::UserDefaults defaults{dir / "defaults.json"};
  defaults.set("hideMarkdown", false);
  auto editor = std::make_shared<Editor>(defaults);
  // No executor run follows: the stored value must be read during loading itself.
  editor->viewDidLoad();
  EXPECT_FALSE(editor->autoHideMarkdown());
}

TEST(MDEditorCoreViewController, TheSelectionShowsTheMarkdownOfWhatItTouches) {
  Fixture f;
  f.open("# Title\n\nSome **bold** text.\n");
  const std::size_t bold = f.at("bold");
  const std::size_t paragraph = f.storage().blockAtIndex(bold);

  // A range of length zero is a caret; touching the block is enough to show its Markdown.
  f.editor->adjustMarkdownHiding({bold, 0});
  EXPECT_TRUE(f.storage().isMarkdownShown(paragraph));
  // The range is remembered so that the next call knows which block to hide again.
  EXPECT_EQ(f.editor->markdownHidingOldSelectionRange(), (Utf16Range{bold, 0}));

  f.editor->adjustMarkdownHiding({0, 0});
  EXPECT_FALSE(f.storage().isMarkdownShown(paragraph)) << "the block the old selection touched hides again";

  f.view->setHasMarkedText(true);
  // During composition the call leaves the block hidden but still records the new range, as the
  // check after next shows.
  f.editor->adjustMarkdownHiding({bold, 0});
  EXPECT_FALSE(f.storage().isMarkdownShown(paragraph)) << "input-method text is being composed";
  EXPECT_EQ(f.editor->markdownHidingOldSelectionRange(), (Utf16Range{bold, 0}));

  f.editor->resetMarkdownHidingOldSelectionRange();
  EXPECT_EQ(f.editor->markdownHidingOldSelectionRange(), scribe::kNotFoundRange);
}

TEST(MDEditorCoreViewController, TheDocumentGetsTheMarkdownSourceNotAttachmentCharacters) {
  Fixture f;
  f.open("- [ ] one\n- [x] two\n\n$$x^2$$\n");
  ASSERT_FALSE(f.storage().string() == f.text()) << "the display text holds attachments";
  // The caret goes in front of "one", so the typed word lands inside the item and the box stays an
  // attachment.
  f.view->setSelectedRange({f.at("one"), 0});
  f.view->insertText("very ");
  f.editor->updateDocument();
  EXPECT_EQ(f.document->string(), "- [ ] very one\n- [x] two\n\n$$x^2$$\n");
}

// Edits reach the document as replaced ranges: after each, its text is the storage's source.
TEST(MDEditorCoreViewController, TheDocumentFollowsEditsRangeByRange) {
  Fixture f;
  f.open("a\r\nb😀c\r\n- [ ] task\r\n");
  // This first update sets the baseline from which later edits can be passed on as ranges.
  f.editor->updateDocument();
  ASSERT_EQ(f.document->string(), f.text());
  EXPECT_FALSE(f.document->isDocumentEdited()) << "the first update gives the whole text";

  // Offsets and text are copied into the closure, the fixture is referenced: each edit applies to
  // the text as it stands when the loop reaches it.
  auto bytes = [&](std::uint32_t begin, std::uint32_t end, std::string text) {
    return [=, &f] { f.storage().replaceSourceBytes(begin, end, AttributedText(text)); };
  };
  // The edits build on one another, so their order and offsets belong together. After "# " is
  // inserted the text starts "# a\r\n", which puts byte 4 between CR and LF; with the "x" added
  // there, bytes 3 to 7 are CR, "x", LF and "b". Inserting or moving a case shifts the offsets of
  // those after it.
  const struct {
    const char* name;
    std::function<void()> edit;
  } kEdits[] = {
      {"insert at the start", bytes(0, 0, "# ")},
      {"insert at the end",
       [&] { f.storage().replaceSourceBytes(f.text().size(), f.text().size(), AttributedText("z")); }},
      {"between CR and LF", bytes(4, 4, "x")},
      {"delete across a CRLF", bytes(3, 7, "")},
      {"replace a surrogate pair", bytes(4, 8, "é")},
      {"insert a pair", bytes(4, 4, "🎉")},
      {"typing in the task",
       [&] {
         f.view->setSelectedRange({f.at("task"), 0});
         f.view->insertText("my ");
       }},
      {"a task ticked",
       [&] {
         // Two positions before the text is the box, which displays as one character followed by a
         // space. Sorting is turned off so that only the box changes.
         f.editor->toggleTasks({f.at("my task") - 2, 1}, fennel::TaskToggles{}, false);
       }},
      {"undo", [&] { f.view->undoManager().undo(); }},
      {"redo", [&] { f.view->undoManager().redo(); }},
      {"delete everything", [&] { f.storage().replaceSourceBytes(0, f.text().size(), AttributedText("")); }},
      {"into the empty text", bytes(0, 0, "😀\r\n")},
      {"more than is worth replaying", bytes(0, 0, std::string(100 * 1024, 'y'))},
      {"and back to typing", bytes(3, 3, "w")},
  };
  for (const auto& e : kEdits) {
    SCOPED_TRACE(e.name);
    e.edit();
    // Updating after each edit, not once at the end, makes a wrong range show up under the name of
    // the edit that caused it.
    f.editor->updateDocument();
    EXPECT_EQ(f.document->string(), f.text());
  }
  EXPECT_TRUE(f.document->isDocumentEdited());

  // Text given to the document from elsewhere: the next update gives it the whole text again.
  f.document->setString("theirs\n");
  f.storage().replaceSourceBytes(0, 0, AttributedText("v"));
  f.editor->updateDocument();
  EXPECT_EQ(f.document->string(), f.text());

  // A reload from disk, loaded into the editor: the document keeps the reloaded text, unedited.
  f.dir.write("Note.md", "reloaded\r\n");
  // The order matters: the document rereads the file, the editor loads that text, and the edited
  // flag is cleared, so the following update would be the only thing that could set it again.
  ASSERT_TRUE(f.document->reloadDocument(*f.document->fileURL()));
  ASSERT_TRUE(f.editor->editorController().loadString(f.document->string(), *f.view));
  f.document->setDocumentEdited(false);
  f.editor->updateDocument();
  EXPECT_EQ(f.document->string(), "reloaded\r\n");
  EXPECT_FALSE(f.document->isDocumentEdited());
  // "reloaded" is 8 bytes long, so the mark goes right before the CRLF.
  f.storage().replaceSourceBytes(8, 8, AttributedText("!"));
  f.editor->updateDocument();
  EXPECT_EQ(f.document->string(), "reloaded!\r\n");

  // Another document: it takes the whole text.
  auto other = MarkdownCoreDocument::make();
  // The new document starts without the note's text, so sending only changed ranges would not be
  // enough.
  f.editor->markdownDocument = other;
  f.editor->updateDocument();
  EXPECT_EQ(other->string(), "reloaded!\r\n");
}

TEST(MDEditorCoreViewController, EditsRestyleThroughTheStorageCallback) {
  Fixture f;
  f.open("Plain\n");
  f.view->setSelectedRange({0, 0});
  f.view->insertText("# ");
  // The test never asks for styling; the insertion alone must have led to it.
  EXPECT_FALSE(f.storage().hasBlocksNeedingStyle());
  ASSERT_TRUE(f.storage().foldAtIndex(0)) << "the paragraph became a heading";
}

TEST(MDEditorCoreViewController, ReplacingIsOneUndoableStepAndNothingInAReadOnlyEditor) {
  Fixture f;
  f.open("Alpha beta\n");
  // Replaces "Alpha" and, unlike a direct storage edit, brings the document up to date as well.
  f.editor->replaceCharacters({0, 5}, AttributedText("# Gamma"));
  EXPECT_EQ(f.text(), "# Gamma beta\n");
  EXPECT_EQ(f.document->string(), "# Gamma beta\n");
  f.view->undoManager().undo();
  EXPECT_EQ(f.text(), "Alpha beta\n");
  // Nothing is left to undo, so the replacement was recorded as one step.
  EXPECT_FALSE(f.view->undoManager().canUndo());

  f.editor->editable = false;
  f.editor->replaceCharacters({0, 5}, AttributedText("Delta"));
  EXPECT_EQ(f.text(), "Alpha beta\n");
  // The undo above changed only the storage, so the document still has the replaced text. Had the
  // refused call updated it, it would now read "Alpha beta".
  EXPECT_EQ(f.document->string(), "# Gamma beta\n") << "the document was not touched either";
}

TEST(MDEditorCoreViewController, AutoSaveWritesTheNoteAndReportsOnTheMainExecutor) {
  Fixture f;
  f.open("Old\n");
  f.editor->replaceCharacters({0, 3}, AttributedText("New"));
  // The outer optional tells whether the completion ran, the inner one holds its error. A
  // successful save is therefore a set outer value with an empty inner one.
  std::optional<std::optional<platform::DocumentError>> heard;
  f.editor->autoSave([&](std::optional<platform::DocumentError> error) { heard = error; });
  EXPECT_FALSE(heard) << "the completion runs later";
  f.settle();
  ASSERT_TRUE(heard);
  // The inner optional is empty: saved without an error.
  EXPECT_FALSE(*heard);
  EXPECT_EQ(readFile(f.dir / "Note.md"), "New\n");
  EXPECT_FALSE(f.document->isDocumentEdited());

  // A note whose folder is gone: the error reaches the completion.
  f.document->setFileURL(URL::fileURL(f.dir / "gone/Note.md"));
  // Cleared so that the earlier success can't pass for an answer to this save.
  heard.reset();
  f.editor->autoSave([&](std::optional<platform::DocumentError> error) { heard = error; });
  f.settle();
  ASSERT_TRUE(heard);
  EXPECT_TRUE(*heard);
  // After the failed save the document counts as edited, although the successful one had cleared
  // the flag.
  EXPECT_TRUE(f.document->isDocumentEdited());

  // Only the editor lets go of the document; the fixture still holds it.
  f.editor->markdownDocument.reset();
  bool called = false;
  f.editor->autoSave([&](auto) { called = true; });
  f.settle();
  EXPECT_FALSE(called) << "no document: no completion";
}

TEST(MDEditorCoreViewController, TogglingTasksSortsAsTheArgumentsAndTheDefaultSay) {
  const std::string kNote = "- [ ] a\n- [ ] b\n- [ ] c\n";
  const std::string kSorted = "- [ ] b\n- [ ] c\n- [x] a\n";
  const std::string kUnsorted = "- [x] a\n- [ ] b\n- [ ] c\n";
  // An empty optional stands for an argument or default that isn't given. An explicit sort wins
  // over autoSortTodos, which counts as on when unset, and animation only matters when sorting
  // takes place. Sorting moves the ticked "a" from first place to last, below the open tasks.
  const struct {
    const char* name;
    std::optional<bool> sort;
    std::optional<bool> animate;
    std::optional<bool> autoSortTodos;
    std::string expected;
    std::size_t animated;
  } kCases[] = {
      {"defaults: sorted, animated", {}, {}, {}, kSorted, 1},
      {"autoSortTodos off", {}, {}, false, kUnsorted, 0},
      {"sort off", false, {}, true, kUnsorted, 0},
      {"sort on overrides the default", true, {}, false, kSorted, 1},
      {"animate off sorts at once", true, false, {}, kSorted, 0},
      {"animate on", true, true, {}, kSorted, 1},
      {"animate without sorting", false, true, {}, kUnsorted, 0},
      {"animate off, autoSortTodos off", {}, false, false, kUnsorted, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Stored before the toggle, which consults the default when no sort argument is given.
    if (c.autoSortTodos) f.defaults.set("autoSortTodos", *c.autoSortTodos);
    f.open(kNote);
    f.editor->toggleTasks({f.at("a"), 0}, fennel::TaskToggles::toggleEach, c.sort, c.animate);
    // Checked without running the executor: the text is in its final order at once, even when the
    // move is animated.
    EXPECT_EQ(f.text(), c.expected);
    // There may be no sorting controller at all when nothing was sorted, which counts as no
    // animated ranges.
    const auto& sorting = f.editor->lastTaskSortingController();
    EXPECT_EQ(sorting ? sorting->animatedRanges().size() : 0, c.animated);
  }
}

TEST(MDEditorCoreViewController, FoldingAndFoldClicks) {
  Fixture f;
  f.open("# A\ntext\n\n- item\n  - child\n");
  // Cleared first, so that a set flag afterwards can only come from the fold.
  f.view->setNeedsDisplay(false);
  f.editor->toggleFolding(0);
  EXPECT_FALSE(f.storage().foldedRanges().empty());
  EXPECT_TRUE(f.view->needsDisplay());
  f.editor->toggleFolding(0);
  EXPECT_TRUE(f.storage().foldedRanges().empty());

  // A click on a list marker folds its item; on a task box nothing folds.
  const std::size_t item = f.at("- item");
  auto marker = f.storage().attachmentAtIndex(item);
  ASSERT_TRUE(marker && marker->isList());
  f.editor->toggleFolding(*marker, item);
  EXPECT_FALSE(f.storage().foldedRanges().empty());
  // The item is still folded from the click before. A toggle would unfold it, so the remaining
  // fold proves that the box was ignored.
  f.editor->toggleFolding(*scribe::TNTextAttachment::create(scribe::AttachmentKind::taskBox, "[ ]"), item);
  EXPECT_FALSE(f.storage().foldedRanges().empty());
}

TEST(MDEditorCoreViewController, ZoomGoesThroughTheThemeManager) {
  Fixture f;
  // Without a theme manager these calls must neither fail nor store a size.
  f.editor->zoomIn();
  f.editor->zoomOut();
  f.editor->actualSize();
  EXPECT_FALSE(f.defaults.storedObject("editorFontSize")) << "no theme manager: nothing";

  platform::DataFolder bundle{f.dir.path()};
  // The theme's own size is 15 and each zoom step is 2: two steps in give 19, one out gives 17.
  // The actual size drops the stored override, which brings back 15.
  f.dir.write("nimbo.theme", R"({"editor": {"text size": 15}, "name": "nimbo"})");
  auto manager = std::make_shared<OrvaneThemeManager>(f.defaults, bundle);
  ASSERT_TRUE(manager->loadThemeNamed("nimbo", bundle));
  f.editor->themeManager = manager;
  f.editor->zoomIn();
  f.editor->zoomIn();
  EXPECT_EQ(manager->currentTheme()->valueForKeyPath("editor.text size")->get<double>(), 19);
  f.editor->zoomOut();
  EXPECT_EQ(manager->currentTheme()->valueForKeyPath("editor.text size")->get<double>(), 17);
  f.editor->actualSize();
  EXPECT_FALSE(f.defaults.storedObject("editorFontSize"));
  EXPECT_EQ(manager->currentTheme()->valueForKeyPath("editor.text size")->get<double>(), 15);
}

TEST(MDEditorCoreViewController, TypingFollowsTheKeyboardLayoutsDirection) {
  Fixture f;
  f.open("Text\n");
  f.view->setSelectedRange({4, 0});
  f.editor->keyboardInputController()->setInputDirection(scribe::TypingAlignment::right);
  // The renderer knows the new direction at once, while the view's typing attributes follow only
  // after the executor has run.
  EXPECT_EQ(f.editor->editorController().attributedStringRenderer().preferredTypingAlignment(),
            scribe::TypingAlignment::right);
  f.settle();
  EXPECT_EQ(f.view->typingAttributes().at(std::string(scribe::attribute::kAlignment)),
            scribe::AttributeValue(std::string("right")));
}

TEST(MDEditorCoreViewController, ArrowKeysEnterATableFromTheNearSide) {
  Fixture f;
  f.open("| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter\n");
  auto table = std::dynamic_pointer_cast<scribe::TNTextAttachmentView>(f.storage().tableAttachmentAtIndex(0));
  ASSERT_TRUE(table);
  // This controller records which edge the focus came from and who asked for it.
  auto controller = std::make_shared<TableAttachmentViewController>();
  table->setAttachmentViewController(controller);
  // The first position behind the table, from where the left arrow must enter it.
  const std::size_t after = f.storage().rangeOfTextAttachment(*table).end();

  f.view->setSelectedRange({0, 0});
  EXPECT_FALSE(f.editor->handleLeftArrow(*f.view)) << "nothing before the start";
  EXPECT_TRUE(f.editor->handleRightArrow(*f.view));
  EXPECT_EQ(controller->focusedFrom(), TableAttachmentViewController::Edge::start);
  EXPECT_EQ(controller->focusRequester(), f.editor.get());

  f.view->setSelectedRange({after, 0});
  EXPECT_TRUE(f.editor->handleLeftArrow(*f.view));
  EXPECT_EQ(controller->focusedFrom(), TableAttachmentViewController::Edge::end);
  // It starts at 0, where a caret did enter the table above, so only its length can be the reason
  // for the refusal.
  f.view->setSelectedRange({0, after});
  EXPECT_FALSE(f.editor->handleRightArrow(*f.view)) << "a selection is not a caret";
  f.view->setSelectedRange({f.storage().length(), 0});
  EXPECT_FALSE(f.editor->handleRightArrow(*f.view)) << "nothing after the end";

  // Tables follow the hiding switch.
  f.editor->setAutoHideMarkdown(false);
  EXPECT_FALSE(controller->autoHideMarkdown());
}

TEST(MDEditorCoreViewController, CopyWritesTheMarkdownSource) {
  Fixture f;
  f.open("- [x] done **well**\n");
  // The length counts display characters, so this covers the whole note although its source is
  // longer.
  f.view->setSelectedRange({0, f.storage().length()});
  Pasteboard pasteboard;
  EXPECT_TRUE(f.editor->writeSelectedText(*f.view, pasteboard));
  EXPECT_EQ(pasteboard.string(), "- [x] done **well**\n");
}

TEST(MDEditorCoreViewController, EveryWorkspaceAssignmentAddsAWikiLinkProvider) {
  Fixture f;
  // Without a workspace there is no provider and no base folder.
  f.editor->setWorkspace(nullptr);
  EXPECT_TRUE(f.editor->autoCompleteUIController().itemsProviders().empty());
  EXPECT_FALSE(f.editor->wikiLinkAutoCompleteBaseFolderURL());

  testing::WorkspaceFixture w;
  // Two notes share the name Plan in different folders, to show how their links are told apart.
  w.dir.write("ws/Projects/Plan.md", "# Goals\n");
  w.dir.write("ws/Plan.md", "");
  auto& workspace = w.open();
  f.editor->setWorkspace(workspace);
  ASSERT_EQ(f.editor->autoCompleteItemsProviders().size(), 1u);
  auto first = f.editor->wikiLinkAutoCompleteItemsProvider();
  EXPECT_EQ(f.editor->wikiLinkAutoCompleteBaseFolderURL(), workspace->rootURL());
  EXPECT_EQ(first->delegate().get(), static_cast<WikiLinkAutoCompleteItemsProviderDelegate*>(f.editor.get()));

  // Assigning the same workspace again still makes a new provider instead of reusing the first.
  f.editor->setWorkspace(workspace);
  EXPECT_NE(f.editor->wikiLinkAutoCompleteItemsProvider(), first);
  EXPECT_EQ(f.editor->autoCompleteUIController().itemsProviders().size(), 2u) << "earlier providers stay";

  auto text = fennel::AST::fromMarkdown("See [[Pla")->annotatedText();
  // "See [[Pla" is 9 characters long, so the caret stands at its end, inside the unfinished link.
  ASSERT_TRUE(f.editor->autoCompleteUIController().update(text, {9, 0}));
  std::vector<std::string> inserted;
  for (const auto& item : f.editor->autoCompleteUIController().items()) inserted.push_back(item.insertionText);
  // The note in the root needs only its name; the one in a folder gets its path, with the name as
  // display text. Two providers serve this workspace by now, yet each note is expected once.
  EXPECT_EQ(inserted, (std::vector<std::string>{"[[Plan]]", "[[Projects/Plan|Plan]]"}))
      << "names are relative to the workspace root";
}

}  // namespace
}  // namespace orvane
