// Clicks on links and attachments, on real notes loaded into a real engine.

#include <gtest/gtest.h>

#include <fstream>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/EditorTestSupport.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Platform/Localization.h"
#include "Platform/MainExecutor.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

using platform::MainExecutor;
using platform::URL;
using scribe::Utf16Range;

// Opens a note through the shared test base and records each URL the editor asks to have opened,
// so a test can tell a jump inside the note from an opened link.
struct Fixture : testing::OpenNote {
  std::vector<std::string> opened;

  explicit Fixture(std::string_view text, bool editable = true) : OpenNote(text, nullptr, editable) {
    // The handler captures this fixture by address, so the fixture must stay where it was built.
    editor->setOpenURLHandler([this](const std::string& url) { opened.push_back(url); });
  }
  // Ranges count display characters, and an attachment stands in for its Markdown; expanding it
  // lets tests compare with the source they wrote.
  std::string source(Utf16Range range) { return storage().stringByExpandingTextAttachmentsInRange(range); }
  std::string highlighted() {
    return view->lastHighlightedRange() ? source(*view->lastHighlightedRange()) : std::string("(none)");
  }
  // Clicks the engine's link at the index, lets the scroll and highlight run; answers the reply.
  bool click(std::size_t index) {
    // A missing link is reported but doesn't stop the click: the editor then gets an empty URL, as
    // a helper that returns a value can't use ASSERT.
    auto link = storage().attributeAtIndex(scribe::attribute::kLink, index);
    EXPECT_TRUE(link) << "no link at " << index;
    // False means the editor dealt with the click itself, true that it leaves the URL to its
    // owner.
    const bool open = editor->textViewShouldOpen(*view, link ? std::get<std::string>(*link) : "", index);
    MainExecutor::shared().runUntilIdle();
    return open;
  }
};

TEST(LinkOpening, AReferenceOpensTheURLOfItsDefinitionWhateverTheLabelsCaseAndSpacing) {
  // The label differs from its definition in case and has two spaces where the definition has one.
  Fixture f("See [the site][Foo  Bar] now.\n\n[foo bar]: https://example.com/x\n");
  EXPECT_FALSE(f.click(f.at("the site")));
  EXPECT_EQ(f.opened, (std::vector<std::string>{"https://example.com/x"}));
  EXPECT_EQ(f.text(), "See [the site][Foo  Bar] now.\n\n[foo bar]: https://example.com/x\n");
}

TEST(LinkOpening, LabelsJumpBetweenReferenceAndDefinition) {
  Fixture f("Intro [a][Key] and ![pic][key].\n\n[KEY]: https://example.com/k\n");
  // The reference's label: to the definition, the caret after its link.
  EXPECT_FALSE(f.click(f.at("Key]")));
  EXPECT_EQ(f.highlighted(), "KEY");
  // The URL is 21 characters long, so adding 21 to its start gives the caret position right behind
  // it.
  EXPECT_EQ(f.view->selectedRange(), (Utf16Range{f.at("https://example.com/k") + 21, 0}));
  EXPECT_TRUE(f.opened.empty());

  // The definition's label: to the earliest use.
  EXPECT_FALSE(f.click(f.at("KEY")));
  EXPECT_EQ(f.highlighted(), "[a][Key]");
  EXPECT_EQ(f.selected(), "");
  // The caret lands right behind the highlighted use, where " and" begins.
  EXPECT_EQ(f.view->selectedRange().location, f.at(" and"));
}

TEST(LinkOpening, ADefinitionsLabelFindsAnImageUsedBeforeAnyLink) {
  Fixture f("![pic][Key] then [a][key].\n\n[key]: image.png\n");
  // With the colon the search skips the use "[a][key]." and finds the definition.
  EXPECT_FALSE(f.click(f.at("key]:")));
  EXPECT_EQ(f.highlighted(), "![pic][Key]");
}

TEST(LinkOpening, FootnotesJumpBothWays) {
  Fixture f("Text[^n] more.\n\n[^n]: The note.\n\nAfter.\n");
  // Without a colon the first match is the reference in the text; "[^n]:" below matches the
  // definition alone.
  EXPECT_FALSE(f.click(f.at("[^n]")));
  EXPECT_EQ(f.highlighted(), "[^n]: The note.") << "without the definition's final line end";
  EXPECT_EQ(f.view->selectedRange(), (Utf16Range{f.at("\n\nAfter"), 0}));

  EXPECT_FALSE(f.click(f.at("[^n]:")));
  EXPECT_EQ(f.highlighted(), "[^n]");
  EXPECT_EQ(f.view->selectedRange(), (Utf16Range{f.at(" more"), 0}));
}

TEST(LinkOpening, AFootnoteWithoutDefinitionGetsOneInAnEditableEditorOnly) {
  const std::string note = "Text[^new] here.\n";
  {
    // The read-only case comes first: neither the text nor the highlight may change.
    Fixture f(note, false);
    EXPECT_FALSE(f.click(f.at("[^new]")));
    EXPECT_EQ(f.text(), note);
    EXPECT_EQ(f.view->lastHighlightedRange(), std::nullopt);
  }
  Fixture f(note);
  EXPECT_FALSE(f.click(f.at("[^new]")));
  // The note already ends in one line break, so one more gives the blank line before the new
  // definition.
  EXPECT_EQ(f.text(), "Text[^new] here.\n\n[^new]: ");
  EXPECT_EQ(f.highlighted(), "[^new]: ");
  // A single undo must take back the whole insertion.
  f.view->undoManager().undo();
  EXPECT_EQ(f.text(), note);
}

TEST(LinkOpening, AReferenceWithoutDefinitionGetsOneByAClickInAnEditableEditorOnly) {
  // The label's definition is missing, so the parser reads the brackets as text; the click
  // still reaches the reference path.
  const struct {
    const char* note;
    const char* clicked;
    // Each addition leaves exactly one blank line before the definition: a note ending in a line
    // break gets one more, the note without one gets two.
    const char* added;  // what the click appends
  } kCases[] = {
      {"See [the site][Home Page] now.\n", "the site", "\n[Home Page]: link"},
      {"See [Home][] now.", "Home", "\n\n[Home]: link"},
      {"See [home] now.\n\n[other]: https://o.example\n", "home", "\n[home]: link"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.note);
    {
      Fixture f(c.note, false);
      EXPECT_FALSE(f.click(f.at(c.clicked)));
      EXPECT_EQ(f.text(), c.note);
      EXPECT_EQ(f.view->lastHighlightedRange(), std::nullopt);
    }
    Fixture f(c.note);
    EXPECT_FALSE(f.click(f.at(c.clicked)));
    EXPECT_EQ(f.text(), std::string(c.note) + c.added);
    // The document already has the new text, though the test never asks for an update.
    EXPECT_EQ(f.document->string(), f.text());
    // The placeholder URL is left selected, so typing replaces it.
    EXPECT_EQ(f.selected(), platform::localized("link"));
    EXPECT_TRUE(f.opened.empty());
    // Now defined: the brackets are a link, and the same click opens its placeholder URL.
    EXPECT_FALSE(f.click(f.at(c.clicked)));
    EXPECT_EQ(f.opened, (std::vector<std::string>{platform::localized("link")}));
    f.view->undoManager().undo();
    EXPECT_EQ(f.text(), c.note);
  }
}

TEST(LinkOpening, OtherLinksAreLeftToTheOwner) {
  Fixture f("A [web](https://example.com) link and [[Wiki]].\n");
  EXPECT_TRUE(f.click(f.at("web")));
  // Index 0 is plain text here, so this answer rests on the URL passed in.
  EXPECT_TRUE(f.editor->textViewShouldOpen(*f.view, "file:///tmp/x.md", 0));
  EXPECT_TRUE(f.opened.empty());
  EXPECT_EQ(f.view->lastScrollRequest(), std::nullopt);
}

TEST(AttachmentClicks, TasksFormulasAndDiagrams) {
  const std::string note = "- [ ] task\n\nInline $x+1$ here.\n\n$$\na^2\n$$\n\n```mermaid\ngraph TD\n```\n";
  {
    Fixture f(note, false);
    auto box = f.storage().attachmentAtIndex(f.at("[ ]"));
    ASSERT_TRUE(box && box->isTask());
    EXPECT_FALSE(f.editor->didInteract(*box, f.at("[ ]")));
    EXPECT_EQ(f.text(), note) << "a read-only editor does not tick tasks";
  }
  Fixture f(note);
  const std::size_t boxAt = f.at("[ ]");
  // Reading the attachment anew matters, as this fixture has its own storage.
  EXPECT_TRUE(f.editor->didInteract(*f.storage().attachmentAtIndex(boxAt), boxAt));
  EXPECT_EQ(f.text().substr(0, 10), "- [x] task");

  std::vector<std::pair<std::size_t, std::shared_ptr<scribe::TNTextAttachment>>> accompanying;
  f.storage().enumerateAttachments({0, f.storage().length()}, [&](const auto& attachment, std::size_t i, bool&) {
    if (attachment->isMath() || attachment->isMermaid()) accompanying.emplace_back(i, attachment);
  });
  // Fatal on a mismatch, because the loop below indexes three entries.
  ASSERT_EQ(accompanying.size(), 3u);
  // In note order. Formulas are selected with their dollar signs, the diagram without its fence
  // lines.
  const std::vector<std::string> expected = {"$x+1$", "$$\na^2\n$$", "graph TD"};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(expected[k]);
    EXPECT_TRUE(f.editor->didInteract(*accompanying[k].second, accompanying[k].first));
    EXPECT_EQ(f.selected(), expected[k]);
  }
  // The count matches the three formula and diagram clicks; ticking the task added nothing.
  EXPECT_EQ(f.editor->firstResponder, 3);

  // A kind the editor has no click action for is declined.
  auto heading = scribe::TNTextAttachment::create(scribe::AttachmentKind::heading, "#");
  EXPECT_FALSE(f.editor->didInteract(*heading, 0));
}

}  // namespace
}  // namespace orvane
