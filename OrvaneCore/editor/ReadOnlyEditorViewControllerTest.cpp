/*
 * Exercises the read-only editor on notes written to a temporary folder, without a window. A
 * shared fixture records each display change, so tests check both the resulting text and how often
 * a redraw was requested. Restores run on the main executor, so tests that change text or defaults
 * call settle() before checking the outcome. Positions are looked up from source text instead of
 * being written as numbers, because display indexes can differ from source offsets.
 */
#include "OrvaneCore/editor/ReadOnlyEditorViewController.h"

#include <gtest/gtest.h>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/MainExecutor.h"
#include "Scribe/MDThemeDecorator.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

using Change = ReadOnlyEditorViewController::DisplayChange;
using platform::ColorScheme;
using platform::MainExecutor;

// Member order matters: the defaults and bookmarks take their paths from `dir`, and the editor is
// built from both. Destruction runs in reverse, so the defaults the editor was given by reference
// outlive it.
struct Fixture {
  testing::TempDir dir;
  platform::UserDefaults defaults{dir / "defaults.json"};
  BookmarkRepository bookmarks{*CanonicalFileURL::fromFilePath(dir / "bookmarks.plist")};
  std::shared_ptr<ReadOnlyEditorViewController> editor =
      ReadOnlyEditorViewController::make(bookmarks, defaults, platform::DataFolder::main());
  std::vector<Change> changes;

  Fixture() {
    // The handler captures `this`, so a fixture has to stay where it was constructed.
    editor->setDisplayHandler([this](Change change) { changes.push_back(change); });
  }
  // A failed ASSERT here leaves only this helper, not the test that called it. Repeated calls with
  // the default name write to the same file.
  void show(std::string_view text, std::string_view name = "Note.md") {
    auto shown = editor->show(*CanonicalFileURL::fromFilePath(dir.write(name, text)));
    ASSERT_TRUE(shown) << shown.error().describe();
  }
  scribe::MDTextStorage& storage() { return *editor->textView->textStorage(); }
  // The display index of the first occurrence of `needle` in the source.
  std::size_t at(std::string_view needle) {
    // Finds the needle's byte offset in the expanded source, then maps that empty range to a
    // display index. In "# One\nbody\n", "body" starts at byte 6. The needle must occur in the
    // text, since a missing one would yield an offset that matches nothing.
    const std::string source = storage().stringByExpandingTextAttachments();
    const auto byte = static_cast<std::uint32_t>(source.find(needle));
    return storage().displayRangeFromSourceBytes(byte, byte).location;
  }
  // Looks only at the needle's first character: for "**bold" that is the first asterisk. Ranges
  // are half-open, so an index equal to a range's end counts as visible.
  bool hidden(std::string_view needle) {
    const std::size_t index = at(needle);
    for (const auto& range : storage().hiddenRanges({0, 0})) {
      if (range.location <= index && index < range.end()) return true;
    }
    return false;
  }
  // Runs the queued main executor tasks on the spot, so a posted restore has finished when this
  // returns.
  void settle() { MainExecutor::shared().runUntilIdle(); }
};

TEST(ReadOnlyEditorViewController, BuildsAReadOnlyViewWithThePreviewsInsets) {
  Fixture f;
  EXPECT_FALSE(f.editor->isViewLoaded());
  f.editor->loadViewIfNeeded();
  ASSERT_TRUE(f.editor->isViewLoaded());
  const auto& view = *f.editor->textView;
  EXPECT_FALSE(view.isEditable());
  EXPECT_FALSE(f.editor->isEditable());
  EXPECT_EQ(view.textContainer().width(), 800);
  EXPECT_EQ(view.textContainer().height(), 600);
  EXPECT_EQ(view.textContainerInset(), (TextInsets{0, 24}));
  EXPECT_TRUE(f.editor->editorController().attributedStringRenderer().linkStyler().disablePreview());
  EXPECT_TRUE(f.editor->autoHideMarkdown());
  EXPECT_TRUE(f.editor->showsSideActions());
  // With no handler set, the editor answers false by itself; once there is one, its answer is
  // passed through.
  EXPECT_FALSE(f.editor->makeFirstResponder(*f.editor->textView)) << "no window";
  int focused = 0;
  f.editor->setFirstResponderHandler([&](EditorTextView&) { return ++focused > 0; });
  EXPECT_TRUE(f.editor->makeFirstResponder(*f.editor->textView));
  EXPECT_TRUE(f.editor->shouldProcessKeyDown());
}

TEST(ReadOnlyEditorViewController, HidesSyntaxWhateverHideMarkdownSays) {
  Fixture f;
  // Set before show(), so the default already says "do not hide" when the view is first built.
  f.defaults.set("hideMarkdown", false);
  f.show("A **bold** word\n");
  // Building the view and loading the note together report a single change.
  EXPECT_EQ(f.changes, std::vector<Change>{Change::text});
  EXPECT_TRUE(f.hidden("**bold"));
  EXPECT_TRUE(f.editor->autoHideMarkdown());

  // Switching to true first makes the return to false a real change of value.
  f.defaults.set("hideMarkdown", true);
  f.defaults.set("hideMarkdown", false);
  f.settle();
  EXPECT_TRUE(f.hidden("**bold")) << "a changed default does not reveal the syntax";
  // A selection does not reveal it either: the preview never shows syntax.
  f.editor->textView->setSelectedRange({0, f.storage().length()});
  // Forces a restore while everything is selected, so the hiding runs again with that selection in
  // place.
  f.editor->textDidChange();
  f.settle();
  EXPECT_TRUE(f.hidden("**bold"));
}

TEST(ReadOnlyEditorViewController, AFailedShowKeepsTheShownNote) {
  Fixture f;
  f.show("# Kept\n");
  // These pointers are kept to check identity later: a failed show must leave the very same
  // objects, not equal copies.
  auto document = f.editor->markdownDocument;
  auto access = f.editor->assetAccess;
  ASSERT_TRUE(access);
  EXPECT_EQ(access->scope().root, CanonicalFileURL::fromFilePath(f.dir.path())) << "the note's folder is reachable";

  for (std::string_view bad : {"Missing.md", "Binary.md"}) {
    SCOPED_TRACE(bad);
    // Missing.md is never written, so it fails because there is no file. Binary.md exists, but its
    // first byte, 0xff, never occurs in valid UTF-8.
    if (bad == "Binary.md") f.dir.write(bad, "\xff\xfe\x00 not text");
    auto shown = f.editor->show(*CanonicalFileURL::fromFilePath(f.dir / bad));
    EXPECT_FALSE(shown);
    EXPECT_EQ(f.editor->markdownDocument, document);
    EXPECT_EQ(f.editor->assetAccess, access);
    EXPECT_EQ(f.storage().stringByExpandingTextAttachments(), "# Kept\n");
  }
}

TEST(ReadOnlyEditorViewController, AppliesATheme_OncePerAppearance) {
  Fixture f;
  f.show("Text\n");
  f.changes.clear();
  // Reads the style sheet anew on each call, so it follows whichever theme is current.
  auto background = [&] { return f.editor->styleSheet().background; };

  // Comparing with true also fails if an error came back, so success and "restyled" are checked
  // together.
  EXPECT_EQ(f.editor->applyDefaultTheme(ColorScheme::preferLight), true);
  EXPECT_EQ(f.editor->defaultThemeAppearance(), platform::Appearance::light);
  EXPECT_EQ(f.editor->themeManager.lock(), f.editor->defaultThemeManager());
  const auto light = background();
  EXPECT_EQ(f.editor->applyDefaultTheme(ColorScheme::preferLight), false);
  EXPECT_EQ(f.editor->applyDefaultTheme(ColorScheme::noPreference), false) << "no preference is light";
  EXPECT_EQ(f.editor->restyleCount(), 1u);
  EXPECT_EQ(f.changes.size(), 1u);

  EXPECT_EQ(f.editor->applyDefaultTheme(ColorScheme::preferDark), true);
  EXPECT_EQ(f.editor->defaultThemeAppearance(), platform::Appearance::dark);
  EXPECT_NE(background(), light);
  // Only the latest appearance is remembered, so going back to light loads it again. Light, dark,
  // light makes three restyles and three display changes; the repeated requests in between add
  // none.
  EXPECT_EQ(f.editor->applyDefaultTheme(ColorScheme::preferLight), true);
  EXPECT_EQ(background(), light);
  EXPECT_EQ(f.editor->restyleCount(), 3u);
  EXPECT_EQ(f.changes.size(), 3u);
}

TEST(ReadOnlyEditorViewController, AThemeThatCannotLoadKeepsThePreviousOne) {
  testing::TempDir empty;
  Fixture f;
  // A second editor is needed because the fixture's own one loads themes from the main data
  // folder. This one gets an empty folder, where no theme can be found.
  auto editor = ReadOnlyEditorViewController::make(f.bookmarks, f.defaults, platform::DataFolder(empty.path()));
  auto applied = editor->applyDefaultTheme(ColorScheme::preferDark);
  EXPECT_FALSE(applied);
  EXPECT_FALSE(editor->defaultThemeAppearance());
  EXPECT_EQ(editor->restyleCount(), 0u);
  // The weak pointer was never assigned: applyDefaultTheme sets it only after a successful load.
  EXPECT_TRUE(editor->themeManager.expired());
}

TEST(ReadOnlyEditorViewController, PutsTheTextBackWithItsFolds_OnceForSeveralChanges) {
  Fixture f;
  f.show("# One\nbody\n\n# Two\n- [ ] task\n");
  f.editor->didClickFoldIndicatorAt(f.at("# One"));
  ASSERT_FALSE(f.storage().foldedRanges().empty());
  // A copy of the folded ranges, to compare with those found after the restore.
  const auto folded = f.storage().foldedRanges();
  f.changes.clear();

  // Something changed the text behind the editor's back (the view refuses edits itself).
  EXPECT_EQ(f.editor->textView->replaceCharacters({0, 0}, scribe::AttributedText("x")), scribe::kNotFoundRange);
  // Writes to the storage directly, bypassing the view that has just refused an edit. The replaced
  // word lies inside the folded section.
  f.storage().replaceCharacters({f.at("body"), 4}, "changed");
  f.editor->textDidChange();
  // This second edit shifts the text by five characters. Its textDidChange returns early, so the
  // folds saved at the first call are the ones restored.
  f.storage().replaceCharacters({0, 0}, "more ");
  f.editor->textDidChange();
  EXPECT_TRUE(f.editor->isRestoringNote());
  // Nothing is redrawn yet, because the restore is still waiting in the queue.
  EXPECT_TRUE(f.changes.empty());

  f.settle();
  EXPECT_FALSE(f.editor->isRestoringNote());
  EXPECT_EQ(f.storage().stringByExpandingTextAttachments(), "# One\nbody\n\n# Two\n- [ ] task\n");
  EXPECT_EQ(f.storage().foldedRanges(), folded);
  EXPECT_EQ(f.changes, std::vector<Change>{Change::text}) << "one restore";
  // A heading marker may be hidden or replaced by an attachment; either way its syntax is not
  // shown.
  EXPECT_TRUE(f.hidden("# Two") || f.storage().attachmentAtIndex(f.at("# Two")));

  // A click on a task box does not toggle it: the editor is not editable.
  EXPECT_FALSE(f.editor->didInteract(*f.storage().attachmentAtIndex(f.at("[ ]")), f.at("[ ]")));
  EXPECT_EQ(f.storage().stringByExpandingTextAttachments(), "# One\nbody\n\n# Two\n- [ ] task\n");
}

TEST(ReadOnlyEditorViewController, ARestoreForAGoneEditorDoesNothing) {
  Fixture f;
  f.show("Text\n");
  f.changes.clear();
  f.editor->textDidChange();
  // Drops the fixture's reference while the restore is still queued. The task then finds its weak
  // pointer expired and returns; had it run on, the handler would have recorded a change.
  f.editor.reset();
  f.settle();
  EXPECT_TRUE(f.changes.empty());
}

TEST(ReadOnlyEditorViewController, CommandClickOnAHeadingOrListMarkerFolds) {
  Fixture f;
  f.show("# Title\ntext\n\n- item\n  - child\n- [ ] task\n  more\n");
  // Fetches the attachment standing at the needle's first character, which has to be a marker
  // rendered as one.
  auto attachmentAt = [&](std::string_view needle) {
    auto attachment = f.storage().attachmentAtIndex(f.at(needle));
    EXPECT_TRUE(attachment) << needle;
    return attachment;
  };
  auto heading = attachmentAt("# Title");
  f.editor->clickedOnAttachment(*heading, f.at("# Title"), false);
  EXPECT_TRUE(f.storage().foldedRanges().empty()) << "a plain click does nothing";
  f.changes.clear();
  f.editor->clickedOnAttachment(*heading, f.at("# Title"), true);
  EXPECT_EQ(f.storage().foldedRanges().size(), 1u);
  // Folding asks only for a fold redraw, not for the whole text.
  EXPECT_EQ(f.changes, std::vector<Change>{Change::folds});
  f.editor->clickedOnAttachment(*heading, f.at("# Title"), true);
  EXPECT_TRUE(f.storage().foldedRanges().empty());

  f.editor->clickedOnAttachment(*attachmentAt("- item"), f.at("- item"), true);
  EXPECT_EQ(f.storage().foldedRanges().size(), 1u);
  // Folds made by a Command-click can be undone from the indicator, since both end in the same
  // toggle.
  f.editor->didClickFoldIndicatorAt(f.at("- item"));
  EXPECT_TRUE(f.storage().foldedRanges().empty());

  // A task box is neither: Command-clicking it changes nothing.
  f.editor->clickedOnAttachment(*attachmentAt("[ ]"), f.at("[ ]"), true);
  EXPECT_TRUE(f.storage().foldedRanges().empty());
  // The box must still be unticked in the source, so the click neither folded nor completed the
  // task.
  EXPECT_NE(f.storage().stringByExpandingTextAttachments().find("- [ ] task"), std::string::npos);
  f.editor->didClickFoldIndicatorAt(f.storage().length() + 5);  // past the end: nothing
}

TEST(ReadOnlyEditorViewController, CopyWritesTheMarkdownSource) {
  Fixture f;
  // Mixes an image, emphasis nested in its description and bold text, so the copy has to rebuild
  // syntax that is not displayed as typed.
  f.show("Look: ![a *cat*](cat.png) **here**\n");
  f.editor->textView->setSelectedRange({0, f.storage().length()});
  Pasteboard pasteboard;
  EXPECT_TRUE(f.editor->shouldWriteSelectionTo(pasteboard, ReadOnlyEditorViewController::PasteboardType::other));
  // For other types the editor answers true and leaves the pasteboard empty.
  EXPECT_FALSE(pasteboard.string());
  // False means the source has already been written, which the next check confirms character for
  // character.
  EXPECT_FALSE(f.editor->shouldWriteSelectionTo(pasteboard, ReadOnlyEditorViewController::PasteboardType::plainText));
  EXPECT_EQ(pasteboard.string(), "Look: ![a *cat*](cat.png) **here**\n");
}

}  // namespace
}  // namespace orvane
