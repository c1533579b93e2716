// Folding headings and list items, folds across edits, and the fold-state blob.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/MDEditorController.h"
#include "Scribe/internal/FoldBlob.h"

namespace scribe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Holds one of each case the tests need: a heading with a lower-level heading inside it, a list
// item with children, an item without any, and a last heading that runs to the end of the text.
// The words looked up by `at` must be found first at the place meant.
constexpr std::string_view kNote =
    "# One\n"
    "intro\n"
    "## Two\n"
    "body\n"
    "\n"
    "- item\n"
    "  - child\n"
    "  - child 2\n"
    "- flat\n"
    "# Three\n"
    "end\n";

// A loaded view with fold support turned on. Without the enableFoldSidecar call toggling returns
// false, as NothingFoldsWithoutTheSidecar checks.
struct Folding {
  explicit Folding(std::string_view text) {
    view->textStorage()->ast().enableFoldSidecar();
    EXPECT_TRUE(controller.loadString(std::string(text), *view));
  }
  MDTextStorage& storage() { return *view->textStorage(); }
  // Looks for the first occurrence in the Markdown source and converts that offset to a display
  // index, which is what the view and the controller take. The needle must occur in the text.
  std::size_t at(std::string_view needle) const {
    return view->textStorage()
        ->attributedStringRangeFromStringRange(
            {view->textStorage()->stringByExpandingTextAttachments().find(needle), 0})
        .location;
  }
  // The source text each fold hides.
  std::vector<std::string> hidden() {
    std::vector<std::string> out;
    // A fold inside another has no range of its own here, so this can return fewer entries than
    // folds() has.
    for (Utf16Range range : storage().foldedRanges())
      out.push_back(storage().stringByExpandingTextAttachmentsInRange(range));
    return out;
  }

  MDEditorController controller;
  std::shared_ptr<MDTextView> view = MDTextView::create();
};

TEST(FoldingTest, HeadingsFoldToTheNextOfTheirLevelAndItemsFoldTheirChildren) {
  const struct {
    const char* name;
    const char* at;
    std::vector<std::string> hidden;
  } kCases[] = {
      {"a first-level heading hides up to the next one",
       "One",
       {"\nintro\n## Two\nbody\n\n- item\n  - child\n  - child 2\n- flat"}},
      {"a second-level heading stops at a higher level",
       "## Two",
       {"\nbody\n\n- item\n  - child\n  - child 2\n- flat"}},
      {"the last heading hides to the end", "Three", {"\nend\n"}},
      {"a list item hides its children", "item", {"\n  - child\n  - child 2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Folding folding(kNote);
    // The index may be anywhere on the line, not just at its start: "One" lies after the "# ". The
    // hidden text begins with the newline that ends the folded line and stops before the newline
    // ahead of the next visible line, so both lines stay whole.
    EXPECT_TRUE(folding.controller.toggleFoldingAtIndex(folding.at(c.at), *folding.view));
    EXPECT_EQ(folding.hidden(), c.hidden);
    EXPECT_TRUE(folding.view->needsDisplay());
    // `at` searches the source, which folding does not change, so the second toggle hits the same
    // line and opens it.
    EXPECT_TRUE(folding.controller.toggleFoldingAtIndex(folding.at(c.at), *folding.view));
    EXPECT_THAT(folding.hidden(), IsEmpty());
  }
  Folding folding(kNote);
  EXPECT_FALSE(folding.controller.toggleFoldingAtIndex(folding.at("flat"), *folding.view));   // no children
  EXPECT_FALSE(folding.controller.toggleFoldingAtIndex(folding.at("intro"), *folding.view));  // not a heading
}

TEST(FoldingTest, FoldGlyphsAreGeneratedAroundARange) {
  Folding folding(kNote);
  folding.controller.toggleFoldingAtIndex(folding.at("item"), *folding.view);
  // Drops the ranges that folding itself invalidated, so the first case sees just its own.
  folding.view->takeInvalidatedRanges();
  const Utf16Range item = folding.storage().foldedRanges().at(0);
  MDLayoutManager& layout = folding.view->layoutManager();
  // The fold's range starts at the newline after "item". The second case is an empty range before
  // that newline, yet it meets the fold because it is on the same line.
  const struct {
    const char* name;
    Utf16Range range;
    bool meetsTheFold;
  } kCases[] = {
      {"inside the folded lines", {folding.at("child 2"), 1}, true},
      {"on the folded item's own line", {folding.at("item"), 0}, true},
      {"the line after the fold", {folding.at("flat"), 2}, false},
      {"a line before it", {folding.at("body"), 0}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Utf16Range> glyphs = layout.generateFoldGlyphsAroundCharacterRange(c.range);
    // The result is the fold's whole range, even when one unit of it was asked for.
    EXPECT_EQ(glyphs, c.meetsTheFold ? std::vector{item} : std::vector<Utf16Range>{});
    // What was generated is also what gets invalidated. Taking the ranges clears them, so the
    // later cases that miss the fold can expect none.
    EXPECT_EQ(folding.view->takeInvalidatedRanges(), glyphs);
  }
}

TEST(FoldingTest, NothingFoldsWithoutTheSidecar) {
  MDEditorController controller;
  auto view = MDTextView::create();
  ASSERT_TRUE(controller.loadString(std::string(kNote), *view));
  // Index 0 is on "# One", a heading that folds when the sidecar is on, so the refusal comes from
  // the missing sidecar and not from the place.
  EXPECT_FALSE(controller.toggleFoldingAtIndex(0, *view));
  EXPECT_THAT(view->textStorage()->ast().foldStateBlob(), IsEmpty());
}

TEST(FoldingTest, FoldsSurviveEditsElsewhere) {
  Folding folding(kNote);
  folding.controller.toggleFoldingAtIndex(folding.at("## Two"), *folding.view);
  folding.controller.toggleFoldingAtIndex(folding.at("item"), *folding.view);

  // Before the folds, after them, inside a folded section, on the heading's own line.
  folding.view->replaceCharacters({folding.at("intro"), 0}, AttributedText("new "));
  folding.view->replaceCharacters({folding.storage().length(), 0}, AttributedText("more\n"));
  // Inserts after the word, giving "## Two and a half", so the later searches for "## Two" still
  // find the heading.
  folding.view->replaceCharacters({folding.at("Two") + 3, 0}, AttributedText(" and a half"));
  EXPECT_EQ(folding.storage().folds().size(), 2u);
  EXPECT_EQ(folding.hidden().size(), 1u);  // the item's fold lies inside the heading's
  // Changes text that is itself hidden by the heading's fold; neither that fold nor the item's may
  // be lost.
  folding.view->replaceCharacters({folding.at("body"), 4}, AttributedText("text"));
  EXPECT_EQ(folding.storage().folds().size(), 2u);

  // A line typed in front of a folded heading keeps it folded.
  folding.view->replaceCharacters({folding.at("## Two"), 0}, AttributedText("pre\n\n"));
  EXPECT_EQ(folding.storage().folds().size(), 2u);

  // A heading that stops being one loses its fold.
  folding.view->replaceCharacters({folding.at("## Two"), 3}, AttributedText(""));
  EXPECT_EQ(folding.storage().folds().size(), 1u);
}

TEST(FoldingTest, TheBlobRestoresFoldsOnTheSameOrAMovedText) {
  Folding folding(kNote);
  folding.controller.toggleFoldingAtIndex(folding.at("## Two"), *folding.view);
  folding.controller.toggleFoldingAtIndex(folding.at("item"), *folding.view);
  const std::vector<std::uint8_t> blob = folding.storage().ast().foldStateBlob();

  // The same text: both come back, and the changed indexes are their anchors.
  Folding same(kNote);
  auto changed = same.storage().ast().restoreFoldStateBlob(blob);
  // An anchor is the start of the line, so the item is reported at "- item" although it was folded
  // through an index at "item".
  EXPECT_THAT(changed, ElementsAre(same.at("## Two"), same.at("- item")));
  EXPECT_EQ(same.hidden(), folding.hidden());
  EXPECT_THAT(same.storage().ast().restoreFoldStateBlob(blob), IsEmpty());  // nothing changes again

  // Text added in front: the lines are found where they went.
  Folding moved(std::string("Preface\n\n") + std::string(kNote));
  // The nine characters in front shift both anchors, so a restore by stored position alone would
  // miss them.
  EXPECT_EQ(moved.storage().ast().restoreFoldStateBlob(blob).size(), 2u);
  EXPECT_EQ(moved.storage().folds().size(), 2u);

  // A heading that is gone is not folded anywhere else.
  Folding edited("# One\nintro\n## Renamed\nbody\n");
  EXPECT_THAT(edited.storage().ast().restoreFoldStateBlob(blob), IsEmpty());
}

TEST(FoldingTest, DamagedForeignOrOversizedBlobsRestoreNothing) {
  Folding source(kNote);
  source.controller.toggleFoldingAtIndex(source.at("item"), *source.view);
  const std::vector<std::uint8_t> good = source.storage().ast().foldStateBlob();
  ASSERT_FALSE(good.empty());

  // Flips the lowest bit of one byte in a fresh copy, so `good` stays usable for the other cases.
  auto flipped = [&](std::size_t at) {
    auto blob = good;
    blob[at] ^= 0x01;
    return blob;
  };
  auto withCount = [&](std::uint16_t count) {  // a consistent-looking header over too many entries
    internal::FoldState state;
    for (std::uint32_t i = 0; i < count; ++i) state.entries.push_back({internal::FoldKind::listItem, 0, i, 0});
    auto blob = internal::encodeFoldState(state);
    return blob;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> blob;
  } kCases[] = {
      {"empty", {}},
      {"foreign", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"another version", flipped(4)},
      {"a damaged entry", flipped(good.size() - 6)},
      {"a damaged checksum", flipped(good.size() - 1)},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 5)},
      {"with bytes after it",
       [&] {
         auto blob = good;
         blob.push_back(0);
         return blob;
       }()},
      {"more entries than allowed",
       [&] {
         auto blob = withCount(4096);
         // The count is stored low byte first: 4097 is 0x1001, so 0x01 and then 0x10. The entries
         // themselves remain 4096.
         blob[6] = 0x01;  // claims 4097
         blob[7] = 0x10;
         return blob;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Folding target(kNote);
    // Folds a different line from the one in the blob. A restore that cleared the old folds would
    // leave 0 and one that added the blob's would leave 2, so the 1 expected below rules out both.
    target.controller.toggleFoldingAtIndex(target.at("## Two"), *target.view);
    EXPECT_THAT(target.storage().ast().restoreFoldStateBlob(c.blob), IsEmpty());
    EXPECT_EQ(target.storage().folds().size(), 1u);  // what was folded stays folded
  }
  // The largest blob the format allows still reads (and matches nothing here).
  EXPECT_TRUE(internal::decodeFoldState(withCount(4096)));
  // The size limit must leave room for the highest entry count, or a full blob would be refused
  // for its length.
  EXPECT_LE(withCount(4096).size(), internal::kMaxFoldBlobSize);
}

}  // namespace
}  // namespace scribe
