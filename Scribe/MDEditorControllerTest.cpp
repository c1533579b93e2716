// The controller's styling and hiding per block, the configurator's say over attachments, and
// the operations that rewrite Markdown: attachments, reference definitions, footnotes.

#include "Scribe/MDEditorController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace scribe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Marks every "*" as hideable syntax, each line a hiding unit, and counts the blocks it styles.
class MarkDecorator : public MDBlockDecorator {
 public:
  // Returns one decoration per block, in the order given, with offsets relative to the block's
  // start. The single run uses the block's sourceStart as its style number, so the style at an
  // index tells which block it came from.
  std::vector<BlockDecoration> decorate(const fennel::AST&, std::span<const MDBlock> blocks) override {
    std::vector<BlockDecoration> out;
    for (const MDBlock& block : blocks) {
      ++calls;
      BlockDecoration decoration;
      std::string_view source = block.source();
      for (std::uint32_t line = 0; line < source.size();) {
        // The last line may lack a line end; find then gives npos, which the minimum clamps to the
        // last byte. For "ab\ncd" the lines are 0 to 3 and 3 to 5.
        std::uint32_t end = static_cast<std::uint32_t>(std::min(source.find('\n', line), source.size() - 1)) + 1;
        // A unit names its hideable ranges by index, first to one past the last. The end starts as
        // 0 and is filled in once the line has been scanned.
        HidingUnit unit{line, end, static_cast<std::uint32_t>(decoration.hideable.size()), 0};
        for (std::uint32_t i = line; i < end; ++i) {
          if (source[i] == '*') decoration.hideable.push_back({i, i + 1});
        }
        unit.endHidden = static_cast<std::uint32_t>(decoration.hideable.size());
        decoration.units.push_back(unit);
        line = end;
      }
      decoration.runs.push_back({0, static_cast<std::uint32_t>(source.size()), block.sourceStart});
      out.push_back(std::move(decoration));
    }
    return out;
  }
  // Turns the style number back into a "block" attribute that tests can look up in the text.
  TextAttributes attributesOfStyle(std::uint32_t style) const override { return {{"block", double(style)}}; }
  // Counts blocks, not calls of decorate, so one call with 50 blocks adds 50.
  int calls = 0;
};

// Accepts attachments whose path is in `available`; gives the missing-file marker otherwise.
class Configurator : public MDTextAttachmentConfigurator {
 public:
  // Attachments without a file are accepted as they are. That check must come first, since the
  // cast below it holds only for file-backed ones.
  bool isTextAttachmentValid(TNTextAttachment& attachment) override {
    if (!attachment.isFileBacked()) return true;
    const auto& path = static_cast<TNTextAttachmentFileBackedView&>(attachment).filePath();
    return path && available.contains(*path);
  }
  // Puts the marker in front of the attachment's own Markdown, so an invalid image shows as one
  // attachment character followed by its source text.
  AttributedText replacementAttributedStringForTextAttachment(TNTextAttachment& attachment) override {
    AttributedText replacement = attachment.representedAttributedText();
    auto marker = MDFileNotFoundAttachment::create(AttachmentIcon{"nimbo.photo.slash", 15}, 2.25, 2.25,
                                                   replacement.baselineOffsetForAttachmentAtIndex(0, 15));
    replacement.insert(marker->attachmentAttributedStringWithAttributes({}), 0);
    return replacement;
  }
  void didAddAttachment(TNTextAttachment&) override {}
  void didRemoveAttachment(TNTextAttachment&) override {}
  // Empty at first, so each file-backed attachment is refused while an Editor loads. Tests fill it
  // afterwards and have the text styled again.
  std::set<std::string> available;
};

// A loaded view with its controller. The configurator and the decorator are set before loadString,
// because loading already asks the one about attachments and styles with the other.
struct Editor {
  explicit Editor(std::string_view text, std::shared_ptr<MDBlockDecorator> decorator = nullptr) {
    controller.setTextAttachmentConfigurator(configurator);
    controller.attributedStringRenderer().setDecorator(std::move(decorator));
    view->textStorage()->ast().enableFoldSidecar();
    EXPECT_TRUE(controller.loadString(std::string(text), *view));
  }
  MDTextStorage& storage() { return *view->textStorage(); }
  // The note's Markdown, with attachments written back as the text they represent; string() would
  // give one character for each instead.
  std::string source() { return storage().stringByExpandingTextAttachments(); }
  // Finds the needle in the Markdown and converts its offset to a display index. The two differ
  // once an attachment stands before it. The needle must occur in the source.
  std::size_t at(std::string_view needle) {
    return storage().attributedStringRangeFromStringRange({source().find(needle), 0}).location;
  }
  // The hidden characters as text.
  std::string hidden() {
    std::string out;
    for (Utf16Range range : storage().hiddenRanges({0, storage().length()})) {
      out += storage().stringByExpandingTextAttachmentsInRange(range);
    }
    return out;
  }

  // The controller holds only a weak pointer, so this member keeps the configurator alive for as
  // long as the editor.
  std::shared_ptr<Configurator> configurator = std::make_shared<Configurator>();
  MDEditorController controller;
  std::shared_ptr<MDTextView> view = MDTextView::create();
};

TEST(MDEditorControllerTest, SyntaxHidesExceptWhereTheSelectionIs) {
  auto decorator = std::make_shared<MarkDecorator>();
  Editor editor("*a* one\n\n*b* two\n\n*c* three\n", decorator);
  // The caret is in the first block: the other two hide their marks.
  EXPECT_EQ(editor.hidden(), "****");
  EXPECT_FALSE(editor.storage().isMarkdownShown(1));

  // The old selection has to be read before the caret moves, since hiding compares both to find
  // the blocks that change.
  const Utf16Range old = editor.view->selectedRange();
  editor.view->setSelectedRange({editor.at("*c*") + 1, 0});
  editor.controller.autoHideMarkdownInTextView(*editor.view, old, editor.view->selectedRange());
  EXPECT_TRUE(editor.storage().isMarkdownShown(editor.storage().blockAtIndex(editor.at("*c*"))));
  EXPECT_FALSE(editor.storage().isMarkdownShown(0));
  // The first two blocks are hidden now, with two single-character ranges each.
  EXPECT_EQ(editor.storage().hiddenRanges({0, editor.storage().length()}).size(), 4u);

  editor.controller.showMarkdownInRange({0, editor.storage().length()}, editor.storage());
  EXPECT_THAT(editor.storage().hiddenRanges({0, editor.storage().length()}), IsEmpty());
  // A not-found selection touches no block, so all three hide their marks, which makes the six
  // ranges expected next.
  editor.controller.autoHideMarkdownInAttributedString(editor.storage(), kNotFoundRange);
  EXPECT_EQ(editor.storage().hiddenRanges({0, editor.storage().length()}).size(), 6u);
}

TEST(MDEditorControllerTest, AKeystrokeRestylesOnlyItsBlocks) {
  auto decorator = std::make_shared<MarkDecorator>();
  std::string note;
  for (int i = 0; i < 50; ++i) note += "Paragraph " + std::to_string(i) + " with *stress*.\n\n";
  Editor editor(note, decorator);
  const int afterLoad = decorator->calls;
  // One block per paragraph; the blank lines between them add none.
  EXPECT_EQ(afterLoad, 50);

  // "Paragraph" has nine letters, so the caret lands just before the space and typing "s" gives
  // "Paragraphs 25".
  editor.view->setSelectedRange({editor.at("Paragraph 25") + 9, 0});
  editor.view->insertText("s");
  editor.controller.notifyTextChangesInTextView(*editor.view);
  EXPECT_LE(decorator->calls - afterLoad, 3);  // the block and its neighbours at most
  // The block being typed in keeps its marks visible after the restyle, while the next one stays
  // hidden.
  EXPECT_TRUE(editor.storage().isMarkdownShown(editor.storage().blockAtIndex(editor.at("Paragraphs 25"))));
  EXPECT_FALSE(editor.storage().isMarkdownShown(editor.storage().blockAtIndex(editor.at("Paragraph 26"))));
  // Styles reach the text: the run of the block holding the index.
  const auto attributes = editor.storage().attributesAtIndex(editor.at("Paragraph 30"));
  ASSERT_TRUE(attributes.contains("block"));
}

TEST(MDEditorControllerTest, AnInvalidFileShowsTheMissingFileMarkerBeforeItsMarkdown) {
  Editor editor("A ![i](gone.png) B ![j](here.png)\n");
  // Nothing was available at load: both show their marker and their Markdown.
  EXPECT_EQ(editor.storage().string(), std::string("A ") + std::string(kAttachmentCharacter) + "![i](gone.png) B " +
                                           std::string(kAttachmentCharacter) + "![j](here.png)\n");
  // "A " fills indexes 0 and 1, so the first marker is at 2.
  auto marker = std::dynamic_pointer_cast<MDFileNotFoundAttachment>(editor.storage().attachmentAtIndex(2));
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->icon()->symbolName, "nimbo.photo.slash");
  // The markers add nothing to the Markdown, so a refused attachment leaves the saved text as it
  // was.
  EXPECT_EQ(editor.source(), "A ![i](gone.png) B ![j](here.png)\n");

  // The file appears: styling asks again and the image takes its place.
  editor.configurator->available.insert("here.png");
  // Nothing in the text changed, so the styling has to be asked for; it puts the question about
  // invalid attachments to the configurator again.
  editor.controller.performStylingInTextView(*editor.view);
  auto image = std::dynamic_pointer_cast<MDImageTextAttachment>(editor.storage().attachmentAtIndex(editor.at("![j]")));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->filePath(), "here.png");
  EXPECT_EQ(editor.source(), "A ![i](gone.png) B ![j](here.png)\n");
  // A web image is never a valid file.
  Editor web("![w](https://example.com/a.png)");
  // The configurator accepts only paths listed in `available`, which is empty for this editor.
  EXPECT_TRUE(web.storage().attachmentAtIndex(0)->kind() == AttachmentKind::fileNotFound);
}

TEST(MDEditorControllerTest, ANewPathIsWrittenIntoTheAttachmentsMarkdown) {
  Editor editor("x ![a b](<old name.png> \"T\") y\n");
  editor.configurator->available = {"old name.png", "assets/new.png"};
  // Loading left a missing-file marker here, as no path was available yet. Styling again turns it
  // into the image the test needs.
  editor.controller.performStylingInTextView(*editor.view);
  auto image = std::dynamic_pointer_cast<MDImageTextAttachment>(editor.storage().attachmentAtIndex(2));
  ASSERT_TRUE(image);
  // Must be read before setFilePath, as the controller is told what the attachment represented
  // earlier.
  const std::string previous = image->representedText();
  image->setFilePath("assets/new.png");
  EXPECT_TRUE(editor.controller.textViewDidChangeAttachmentTextRepresentation(*editor.view, *image, previous));
  // Only the path differs: the description, the angle brackets and the title are kept.
  EXPECT_EQ(editor.source(), "x ![a b](<assets/new.png> \"T\") y\n");
  EXPECT_EQ(editor.storage().attachmentAtIndex(2), image);  // the same attachment stands for it
  editor.view->undoManager().undo();
  EXPECT_EQ(editor.source(), "x ![a b](<old name.png> \"T\") y\n");
  // This attachment was never placed in the text, so there is no Markdown to rewrite and the
  // answer is false.
  auto stranger = MDImageTextAttachment::create("![s](s.png)", "s.png");
  EXPECT_FALSE(editor.controller.textViewDidChangeAttachmentTextRepresentation(*editor.view, *stranger, ""));
}

TEST(MDEditorControllerTest, RepointsAReferenceDefinition) {
  Editor editor("![pic][Logo]\n\n[logo]: images/logo.png \"Our logo\"\n[other]: x.png\n");
  editor.configurator->available = {"assets/logo 2.png"};
  // The verdict dates from loading, when no file was available; filling the set does not by itself
  // change what the text shows.
  EXPECT_EQ(editor.storage().attachmentAtIndex(0)->kind(), AttachmentKind::fileNotFound);
  // "LOGO" finds "[logo]" because labels are compared without regard to case. The new path
  // contains a space, so it has to be written in angle brackets to remain a valid destination.
  EXPECT_TRUE(editor.controller.repointReferenceDefinitionWithLabel("LOGO", "assets/logo 2.png", *editor.view));
  EXPECT_EQ(editor.source(), "![pic][Logo]\n\n[logo]: <assets/logo 2.png> \"Our logo\"\n[other]: x.png\n");
  // The image that names the label now shows the new file.
  auto image = std::dynamic_pointer_cast<MDImageTextAttachment>(editor.storage().attachmentAtIndex(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->filePath(), "assets/logo 2.png");
  // The image keeps the label as its reference spells it, not as the definition or the caller
  // does.
  EXPECT_EQ(image->referenceLabel(), "Logo");

  // A failed call edits nothing, so the undo that follows takes back the successful repoint.
  EXPECT_FALSE(editor.controller.repointReferenceDefinitionWithLabel("missing", "a.png", *editor.view));
  editor.view->undoManager().undo();
  EXPECT_EQ(editor.source(), "![pic][Logo]\n\n[logo]: images/logo.png \"Our logo\"\n[other]: x.png\n");
}

TEST(MDEditorControllerTest, InsertsAMissingFootnoteDefinition) {
  // Whatever the note ends with, exactly one blank line separates it from the definition: missing
  // line ends are added, present ones are reused. A note with CRLF line ends gets CRLF for the new
  // ones too.
  const struct {
    const char* name;
    const char* text;
    const char* result;
  } kCases[] = {
      {"no final line end", "Claim[^src]", "Claim[^src]\n\n[^src]: "},
      {"one line end", "Claim[^src]\n", "Claim[^src]\n\n[^src]: "},
      {"a blank line already", "Claim[^src]\n\n", "Claim[^src]\n\n[^src]: "},
      {"CRLF", "Claim[^src]\r\n", "Claim[^src]\r\n\r\n[^src]: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Editor editor(c.text);
    // The caret stands just after the "[", so a caret inside the reference is enough to name it.
    EXPECT_TRUE(
        editor.controller.insertFootnoteDefinitionForReferenceInRange({editor.at("[^src]") + 1, 0}, *editor.view));
    EXPECT_EQ(editor.source(), c.result);
    // The caret ends up after the definition's trailing space, ready for the footnote's text.
    EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{editor.storage().length(), 0}));
    EXPECT_TRUE(editor.storage().ast().footnoteDefinitionRangeForLabel("src"));
    // A single undo removes the added line ends and the definition together.
    editor.view->undoManager().undo();
    EXPECT_EQ(editor.source(), c.text);
  }
  Editor defined("Claim[^a]\n\n[^a]: there\n");
  // Index 6 is inside "[^a]", whose label already has a definition; index 0 is in the word
  // "Claim", where there is no reference. Both are refused.
  EXPECT_FALSE(defined.controller.insertFootnoteDefinitionForReferenceInRange({6, 0}, *defined.view));
  EXPECT_FALSE(defined.controller.insertFootnoteDefinitionForReferenceInRange({0, 0}, *defined.view));
}

TEST(MDEditorControllerTest, LayoutMetricsFollowTheThemeValues) {
  MDEditorController controller;
  EXPECT_DOUBLE_EQ(controller.textContainerMaxWidth(), 720);  // 48 × 15
  EXPECT_DOUBLE_EQ(controller.defaultParagraphIndent(), 0);
  EXPECT_DOUBLE_EQ(controller.tabSize(), 22.5);  // 1.5 × 15
  // The first value is the text size and the others are multiples of it: 40 × 18 = 720 for the
  // column, 1 × 18 = 18 for the indent and 2 × 18 = 36 for the tab.
  controller.attributedStringRenderer().setMetrics({18, 40, 1, 2});
  EXPECT_DOUBLE_EQ(controller.textContainerMaxWidth(), 720);
  EXPECT_DOUBLE_EQ(controller.defaultParagraphIndent(), 18);
  EXPECT_DOUBLE_EQ(controller.tabSize(), 36);

  auto view = MDTextView::create(MDTextContainer(1000, 600));
  ASSERT_TRUE(controller.loadString("text", *view));
  // The column is the smaller of the container's width and the maximum: 720 in a container of
  // 1000, but 500 once it shrinks to 500.
  EXPECT_DOUBLE_EQ(view->textContainer().currentColumnWidth(), 720);
  view->textContainer().setSize(500, 600);
  EXPECT_DOUBLE_EQ(view->textContainer().currentColumnWidth(), 500);

  controller.setPreferredTypingAlignment(TypingAlignment::right);
  controller.fixTypingAttributesInTextView(*view);
  // The text holds no alignment of its own, so the value can only come from the preferred typing
  // alignment.
  EXPECT_EQ(std::get<std::string>(view->typingAttributes().at(std::string(attribute::kAlignment))), "right");
}

TEST(MDEditorControllerTest, PlacesAttachmentViews) {
  Editor editor("|a|\n|-|\n\n$x$ and - [ ] not a task\n");
  editor.controller.rearrangeAttachmentsViewsInTextView(*editor.view, {0, editor.storage().length()});
  std::vector<std::string> kinds;
  for (const auto& placement : editor.view->attachmentPlacements()) {
    kinds.push_back(std::string(attachmentKindName(placement.attachment->kind())) + "@" +
                    std::to_string(placement.index));
  }
  // The table's Markdown collapses to one character at 0 and two line ends follow, so the formula
  // is at display index 3 although it starts at source byte 9. The brackets in mid-paragraph are
  // not a task and get no attachment.
  EXPECT_THAT(kinds, ElementsAre("table@0", "math@3"));
}

TEST(MDEditorControllerTest, StylesThroughTheThemeAndHidesPerUnit) {
  MDEditorController controller;
  // Wide enough that the container never limits the column, neither at 720 nor at the 960 expected
  // with the larger theme.
  auto view = MDTextView::create(MDTextContainer(2000, 800));
  ASSERT_TRUE(controller.loadString("# Title\n\n- one **a**\n- two **b**\n", *view));
  MDTextStorage& storage = *view->textStorage();
  auto text = [&](Utf16Range range) { return storage.stringByExpandingTextAttachmentsInRange(range); };
  auto hiddenText = [&] {
    std::vector<std::string> out;
    // The empty range at 0 stands for the whole text here: the expected lists below include marks
    // from the last item.
    for (Utf16Range range : storage.hiddenRanges({0, 0})) out.push_back(text(range));
    return out;
  };

  // The fallback values: a first-level heading is twice the body size and bold.
  const TextAttributes heading = storage.attributesAtIndex(3);
  EXPECT_EQ(std::get<double>(heading.at("font size")), 30.0);
  EXPECT_EQ(std::get<double>(heading.at("font weight")), 700.0);
  // Three characters from the end are the closing marks of the last item, which have the plain
  // body size.
  EXPECT_EQ(std::get<double>(storage.attributesAtIndex(storage.length() - 3).at("font size")), 15.0);

  // The caret in the heading: the list hides its marks (the bullets are attachments, drawn).
  EXPECT_THAT(hiddenText(), ElementsAre(" ", "**", "**", " ", "**", "**"));
  // The caret in the second item: only that item shows its Markdown.
  const std::size_t two =
      storage.attributedStringRangeFromStringRange({storage.stringByExpandingTextAttachments().find("two"), 0})
          .location;
  const Utf16Range old = view->selectedRange();
  view->setSelectedRange({two, 0});
  controller.autoHideMarkdownInTextView(*view, old, view->selectedRange());
  // Hiding works per unit within a block, so the first item stays hidden although it is in the
  // same list as the caret.
  EXPECT_THAT(hiddenText(), ElementsAre(" ", " ", "**", "**"));  // the heading's space, the first item's

  // A theme with a larger text: sizes and the column follow.
  auto theme = themekit::Theme::fromJSONObject(themekit::ThemeValue::parse(R"({"editor": {"text size": 20}})"));
  ASSERT_TRUE(theme);
  themekit::ThemeManager manager;
  manager.loadTheme(*theme);
  controller.styleTextView(*view, manager);
  // The ratios stay and the base changes: twice 20 is 40 for the heading, and 48 × 20 = 960 for
  // the column.
  EXPECT_EQ(std::get<double>(storage.attributesAtIndex(3).at("font size")), 40.0);
  EXPECT_DOUBLE_EQ(controller.textContainerMaxWidth(), 960);
  EXPECT_DOUBLE_EQ(view->textContainer().currentColumnWidth(), 960);
}

}  // namespace
}  // namespace scribe
